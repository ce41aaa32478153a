// What a network line needs of the host OS: a TCP connection to the
// server, sends that never block, the connection served by the program's
// event loop (each byte handed over as it comes), waits of that loop that
// an interruption ends, and the clock. Each host OS supplies one.
#ifndef KIVRO_PLATFORM_HOST_NET_SOCKET_CHANNEL_H
#define KIVRO_PLATFORM_HOST_NET_SOCKET_CHANNEL_H

#include <stdint.h>

#include <memory>
#include <string>

#include "platform/host/base/host_port.h"
#include "platform/host/pc/line_backend.h"

namespace host {

// send_now's result when bytes are left for want of room.
const int kRoomNeeded = -3;
// A send that found no room for a whole second.
const int kSendStalled = -2;

class SocketChannel {
public:
    virtual ~SocketChannel() = default;

    // Connects to each address `where` names in turn, each within a few
    // seconds; an interruption (Ctrl-C) ends the wait at once. Each byte
    // goes when it is sent (no Nagle delay). False with a short reason
    // ("interrupted" after an interruption).
    virtual bool connect(const HostPort& where, std::string& reason) = 0;
    // From now on the event loop serves the connection: each byte, no more
    // than `events.room()` at a time, or its loss once (`end_of_file` when
    // the server closed it).
    virtual void start_reading(const LineEvents& events, const std::string& end_of_file) = 0;
    // The connection was found lost elsewhere: nothing more is read, and
    // `events.lost` hears of it once.
    virtual void report_lost(const std::string& reason) = 0;
    virtual bool lost() const = 0;
    // Sends from the front of `queued` what the connection takes now:
    // 0 once all is sent, kRoomNeeded, or a failure for failure_text.
    virtual int send_now(std::string& queued) = 0;
    // Waits up to `ms` in the event loop for the connection to take more;
    // false when an interruption ended it.
    virtual bool wait_for_room(int ms) = 0;
    virtual std::string failure_text(int failure) const = 0;
    // The round trip the system measures now, 0 when it cannot say.
    virtual uint64_t round_trip_ns() = 0;
    // Waits in the event loop until `until_ns` at most, ending once a line
    // had news (bytes, a loss); false when an interruption ended it.
    virtual bool wait_for_news(uint64_t until_ns) = 0;
    virtual uint64_t now_ns() = 0;
    // Closes the connection; safe twice.
    virtual void close() = 0;
};

std::unique_ptr<SocketChannel> make_socket_channel();

}  // namespace host

#endif
