// A TCP connection as a UART's line ("tcp:HOST:PORT"): raw bytes both
// ways, no rate or frame on the wire, no modem lines.
#ifndef KIVRO_PLATFORM_HOST_POSIX_TCP_LINE_H
#define KIVRO_PLATFORM_HOST_POSIX_TCP_LINE_H

#include <atomic>
#include <mutex>

#include "platform/host/pc/line_backend.h"
#include "platform/host/posix/line_reader.h"

namespace host {

class TcpLine : public LineBackend {
public:
    explicit TcpLine(std::string address);  // "tcp:HOST:PORT"
    ~TcpLine() override { close(); }

    std::string name() const override { return address_; }
    bool open(const UartFrame& frame, const LineEvents& events, std::string& reason) override;
    bool configure(const UartFrame&, std::string&) override { return true; }
    void set_modem_lines(bool, bool) override {}
    void transmit(uint8_t byte, uint64_t done_ns) override;
    void close() override;

private:
    bool connect_to(const std::string& host_name, const std::string& port, std::string& reason);

    std::string address_;
    std::mutex mutex_;
    int fd_ = -1;
    LineReader reader_;
    std::atomic<bool> lost_{false};
};

}  // namespace host

#endif
