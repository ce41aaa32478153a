// The client's side of a Telnet session that drives a terminal server's
// serial port with the COM Port Control Option (RFC 2217), apart from any
// socket: the server's bytes go in one at a time, the bytes for it gather
// in output(), and the time is the caller's, so that the whole protocol
// can be tried without a network.
//
// The session offers the option and binary transmission both ways (every
// data byte as it is; a data byte 255 goes doubled, and comes doubled),
// agrees to suppress-go-ahead and refuses every other option. Binary
// transmission is awaited like the option: a server that refuses it either
// way refuses the line, since without it Telnet's rules let the server put
// line ends and 8-bit bytes in forms of its own (a CR comes as CR NUL), and
// the board's bytes would not pass as they are. Settings,
// modem lines and a purge asked for before the server has taken the option
// go out once it has. The server answers each setting with the value it
// applied; the rate, the frame, flow control and the purge are awaited,
// each for a few seconds, while the modem lines are not: a server whose
// port has none (a pty) leaves them unanswered.
#ifndef KIVRO_PLATFORM_HOST_NET_COM_PORT_CLIENT_H
#define KIVRO_PLATFORM_HOST_NET_COM_PORT_CLIENT_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "platform/host/net/com_port_settings.h"
#include "platform/host/net/telnet_options.h"
#include "platform/host/net/telnet_reader.h"

namespace host {

class ComPortClient {
public:
    // How long each answer is awaited.
    static constexpr uint64_t kPatienceNs = 3000000000;

    ComPortClient();

    // The session's opening offers.
    void start(uint64_t now_ns);
    // Sets the server's port; only what differs from what was last set
    // goes out.
    void set_settings(const ComPortSettings& settings, uint64_t now_ns);
    void set_modem_lines(bool dtr, bool rts);
    // Empties the server's buffers both ways: whatever it holds from before
    // is not the board's answer to us.
    void purge(uint64_t now_ns);
    // A data byte for the board.
    void put_data(uint8_t byte);

    enum class Taken {
        data,      // `data` is a byte from the board
        protocol,  // part of the protocol, nothing awaited
        answer,    // a negotiation or an acknowledgement: progress() may have moved
    };
    Taken take(uint8_t byte, uint64_t now_ns, uint8_t& data);

    // The bytes for the server, in order; the caller takes them away.
    std::string& output() { return output_; }

    enum class Progress { waiting, ready, failed };
    // Ready once the server has taken the option and answered all that is
    // awaited; failed when it refused, applied something else, or did not
    // answer by deadline_ns().
    Progress progress(uint64_t now_ns);
    const std::string& problem() const { return problem_; }
    uint64_t deadline_ns() const { return deadline_ns_; }

private:
    enum Awaited { kBaud, kDataSize, kParity, kStopSize, kFlow, kPurge, kAwaitedKinds };
    struct Answer {
        uint32_t outstanding = 0;
        uint32_t wanted = 0;  // the value of the last request
    };

    bool agreed() const;
    bool binary() const;
    void send_pending(uint64_t now_ns);
    void send_settings(uint64_t now_ns);
    void send_modem_lines();
    void request(Awaited kind, uint8_t command, uint32_t value, size_t size, uint64_t now_ns);
    void send_command(uint8_t command, uint32_t value, size_t size);
    Taken negotiated(uint64_t now_ns);
    Taken acknowledged(const uint8_t* payload, size_t size);
    void check_applied(Awaited kind, uint32_t wanted, uint32_t applied);
    static std::string describe(Awaited kind, uint32_t value);

    TelnetReader reader_;
    TelnetOptions options_;
    std::string output_;
    bool started_ = false;

    // What was asked for, and what of it has gone out.
    ComPortSettings settings_;
    bool settings_wanted_ = false;
    ComPortSettings settings_sent_;
    bool settings_ever_sent_ = false;
    bool dtr_ = false, rts_ = false;
    bool modem_wanted_ = false;
    bool dtr_sent_ = false, rts_sent_ = false;
    bool modem_ever_sent_ = false;
    bool purge_wanted_ = false;

    Answer answers_[kAwaitedKinds];
    uint64_t deadline_ns_ = 0;
    std::string problem_;
};

}  // namespace host

#endif
