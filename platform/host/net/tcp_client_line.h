// A TCP connection as a UART's line, to a terminal server or a board that
// listens:
//  - "tcp:HOST:PORT", raw: the bytes alone, both ways. The wire has no
//    rate, frame or modem lines: the server's port runs as it was set up.
//  - "rfc2217:HOST:PORT": a Telnet session with the COM Port Control
//    Option, which sets the server's port from the UART (rate, word
//    length, parity, stop bits, no flow control, DTR and RTS). A server
//    that refuses the option, or does not answer, is a line that cannot
//    be opened.
// HOST may be an IPv6 address in brackets.
//
// Bytes that were on their way before the connection (a terminal server
// may hand a new client what came in for the last one) are not the board's
// answer to this run: after connecting, and with the COM port option after
// the server has set the port to the program's frame and purged its
// buffers, what arrives is dropped until the line has been quiet for the
// time a board's answer may take over it.
//
// The same on every host OS: the connection itself is the OS's
// SocketChannel, served by the program's event loop.
#ifndef KIVRO_PLATFORM_HOST_NET_TCP_CLIENT_LINE_H
#define KIVRO_PLATFORM_HOST_NET_TCP_CLIENT_LINE_H

#include <memory>

#include "platform/host/net/com_port_client.h"
#include "platform/host/net/socket_channel.h"
#include "platform/host/pc/line_backend.h"

namespace host {

class TcpClientLine : public LineBackend {
public:
    enum class Protocol { raw, com_port_control };

    // `address` as configured, with its prefix.
    TcpClientLine(std::string address, Protocol protocol);
    ~TcpClientLine() override { close(); }

    std::string name() const override { return address_; }
    bool open(const UartFrame& frame, const LineEvents& events, std::string& reason) override;
    bool configure(const UartFrame& frame, std::string& reason) override;
    void set_modem_lines(bool dtr, bool rts) override;
    bool transmit(uint8_t byte, uint64_t done_ns) override;
    // Twice the round trip the kernel measures now, and the server's delay.
    uint64_t answer_allowance_ns() override;
    void close() override;

private:
    // How a wait for the server ended.
    enum class Outcome { done, failed, lost, interrupted };

    bool start(const UartFrame& frame, std::string& reason);
    Outcome await_answers(std::string& reason);
    Outcome answers_in(std::string& reason);
    Outcome drop_until_quiet(std::string& reason);
    std::string opening_failure() const;
    void take_session_output();
    bool send_session_output();
    int send_queued(bool& waited);

    // The event loop's side.
    size_t room() const;
    void received(uint8_t byte);
    void lost(const std::string& reason);

    const std::string address_;
    const Protocol protocol_;
    LineEvents pc_;
    std::unique_ptr<SocketChannel> channel_;

    bool connected_ = false;
    ComPortClient session_;
    std::string output_;  // what is yet to be sent, in order
    bool opening_ = false;
    bool awaiting_ = false;  // a wait for the server's answers is under way
    std::string lost_while_opening_;
    bool dropping_ = false;
    uint64_t last_dropped_ns_ = 0;
    std::string dropped_;  // the start of what was dropped while opening
};

// The network line that `where` names ("tcp:HOST:PORT" or
// "rfc2217:HOST:PORT"); null when it names none.
std::shared_ptr<LineBackend> network_line(const std::string& where);

}  // namespace host

#endif
