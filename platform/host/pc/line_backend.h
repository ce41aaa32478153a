// What is on the far side of a UART's connector on the software PC: a host
// serial device, a TCP connection, or (for tests) a simulated board.
#ifndef KIVRO_PLATFORM_HOST_PC_LINE_BACKEND_H
#define KIVRO_PLATFORM_HOST_PC_LINE_BACKEND_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

#include "platform/host/pc/uart_frame.h"

namespace host {

// The least answer allowance of a serial device (a USB adapter, a real
// port, a pty; a tty on Linux, a COM port on Windows): a USB adapter holds
// what it receives for its latency timer (16 ms by default on the most
// common kind), a pty often stands for a bridge to another line, and a busy
// host runs the far end late.
const uint64_t kSerialDeviceAllowanceNs = 40000000;

// Why a line is lost whose far end took nothing for a second: the host
// had no room for the next character, or the wire drained none of what it
// holds.
const char kOutputStalledReason[] = "output stalled";

// How a line reports back to the PC. Each is called on the program's own
// thread, from within one of its waits (a line is a source of the host's
// event loop), and never waits itself.
//
// A UART takes in no more than one character per character time, however
// fast the far end sends: the PC queues what it is given until the UART's
// receiver can take it, and `room` says how much more it can queue. A line
// reads no more than that, so the rest waits in the host's own buffers (a
// pty's, a socket's), where flow control holds the far end back.
struct LineEvents {
    std::function<size_t()> room;                          // bytes the PC takes now
    std::function<void(uint8_t byte)> received;            // one character, in order, as it reaches the host
    std::function<void(const std::string& reason)> lost;   // once; nothing more comes
};

class LineBackend {
public:
    virtual ~LineBackend() = default;

    // What the line is, for messages: a device path, "tcp:HOST:PORT".
    virtual std::string name() const = 0;
    // Takes the line with the UART's frame, which the program has just set.
    // On failure gives a short reason ("cannot open: No such file or
    // directory") and leaves nothing taken.
    virtual bool open(const UartFrame& frame, const LineEvents& events, std::string& reason) = 0;
    // The UART's frame changed; false, with a reason, when the line cannot
    // carry it.
    virtual bool configure(const UartFrame& frame, std::string& reason) = 0;
    virtual void set_modem_lines(bool dtr, bool rts) = 0;
    // A character leaves the UART; its stop bit ends at `done_ns`. Where
    // the host cannot take it at once, the line waits for room in the
    // event loop, for a bounded time, and is lost (kOutputStalledReason) when
    // none comes. True when it waited: the far end held the line back, and
    // the time went on the far end, not on the host's own I/O.
    virtual bool transmit(uint8_t byte, uint64_t done_ns) = 0;
    // Whether a wire at the line's rate carries the characters (a serial
    // device), or the far end takes each as written and sends as it pleases
    // (a pty, a socket). Over a wire a received byte reaches the host only
    // once its stop bit is in, and the host's output queue drains at the
    // line's rate; without one the PC's receiver takes the character time
    // itself, and there is no queue for the wire to wait for.
    virtual bool has_wire() const { return false; }
    // How many characters the host still holds for the wire (a tty's
    // output queue); asked only of a line with one.
    virtual size_t output_queued() { return 0; }
    // How much later than on a PC's own UART an answer may reach the PC
    // over this line: what the line itself holds bytes back for (an
    // adapter's latency timer, a network's round trip). The handshake waits
    // this much longer than its window.
    virtual uint64_t answer_allowance_ns() { return 0; }
    // Gives the line back as it was found. Safe to call twice.
    virtual void close() = 0;
};

}  // namespace host

#endif
