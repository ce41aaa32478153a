// The board behind a TCP listener, for an emulator's null-modem link: raw
// bytes both ways, one client at a time; others wait until it leaves.
#ifndef KIVRO_BOARD_TOOL_TCP_LISTENER_LINE_H
#define KIVRO_BOARD_TOOL_TCP_LISTENER_LINE_H

#include <memory>
#include <string>

#include "board/tool/line.h"

namespace board_tool {

class TcpListenerLine : public Line {
public:
    static std::unique_ptr<TcpListenerLine> open(const std::string& host_name, uint16_t port, std::string& error);
    ~TcpListenerLine() override;

    std::string address() const override { return address_; }
    std::vector<pollfd>& poll_set() override;
    LineChanges service(std::string& bytes) override;
    bool connected() const override { return client_ >= 0; }
    bool send(uint8_t byte) override;

private:
    TcpListenerLine() = default;
    void accept_client(LineChanges& events);
    void drop_client(LineChanges& events);

    int listener_ = -1;
    int client_ = -1;
    std::string address_;
    std::vector<pollfd> fds_;
};

}  // namespace board_tool

#endif
