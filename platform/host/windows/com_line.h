// A COM port as a UART's line: a USB adapter, a real serial port, or any
// device that takes the comm functions ("COM3", "\\.\COM12").
//
// Opened for exclusive use and overlapped I/O, set to the UART's frame
// with no flow control, DTR and RTS as the UART's MCR drives them; on close
// given back with its DCB and timeouts as they were found, except that DTR
// and RTS stay as the UART left them. A driver that refuses a modem line
// call (some adapters do, and Wine on a pty) is used as it is.
#ifndef KIVRO_PLATFORM_HOST_WINDOWS_COM_LINE_H
#define KIVRO_PLATFORM_HOST_WINDOWS_COM_LINE_H

#include <windows.h>

#include "platform/host/pc/line_backend.h"
#include "platform/host/windows/comm_reader.h"

namespace host {

// The device path for a port as the user names it: "COM12" and any other
// plain name get "\\.\" before them (the only form that reaches ports
// above COM9); a name with a backslash is used as it is.
std::string com_device_path(const std::string& name);

class ComLine : public LineBackend {
public:
    explicit ComLine(std::string name);
    ~ComLine() override { close(); }

    std::string name() const override { return name_; }
    bool open(const UartFrame& frame, const LineEvents& events, std::string& reason) override;
    bool configure(const UartFrame& frame, std::string& reason) override;
    void set_modem_lines(bool dtr, bool rts) override;
    bool transmit(uint8_t byte, uint64_t done_ns) override;
    bool has_wire() const override { return true; }
    size_t output_queued() override;
    uint64_t answer_allowance_ns() override { return allowance_ns_; }
    void close() override;

private:
    bool take(std::string& reason);
    int write_byte(uint8_t byte, bool& held);
    void give_back();

    std::string name_;
    HANDLE port_ = INVALID_HANDLE_VALUE;
    HANDLE written_ = nullptr;  // the event of each write
    DCB saved_ = {};
    COMMTIMEOUTS saved_timeouts_ = {};
    bool dtr_ = false;
    bool rts_ = false;
    uint64_t allowance_ns_ = 0;
    CommReader reader_;
};

}  // namespace host

#endif
