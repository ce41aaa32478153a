// A UART's line on the virtual clock, for tests: the simulated board
// in-process, or nothing at all (a silent line). Every character the UART
// sends is logged with the time its stop bit ended, and with the time the
// PC handed it to the line (on the real clock, when the host writes it:
// later than the UART's own time where the host ran late). On a wire (the
// default) the board gets it at that time and its answers reach the host
// at the times it gives for their stop bits, or as a USB adapter passes
// them on, when the line has a latency. Without one, as over a pty or a
// socket, the board gets each character as the UART starts to send it, and
// its answers reach the host as soon as it has them, one character time
// early (the PC's receiver takes that time, as on a real line of that
// kind).
//
// What reaches the host goes into the host's side of a socket pair at its
// time, and from there the way a real line's bytes go: the line's reader
// (line_reader.h), a source of the event loop, reads no more than the PC
// has room for and hands each byte to the PC; the rest waits in the
// socket's buffer, as it would in a pty's.
#ifndef KIVRO_TESTS_VIRTUAL_PC_VIRTUAL_LINE_H
#define KIVRO_TESTS_VIRTUAL_PC_VIRTUAL_LINE_H

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "board/adapter_hold.h"
#include "board/board.h"
#include "platform/host/pc/line_backend.h"
#include "platform/host/posix/line_reader.h"
#include "tests/virtual_pc/virtual_time.h"

namespace host {

class VirtualLine final : public LineBackend, public VirtualEventSource {
public:
    VirtualLine(const std::optional<board::Config>& board_config, VirtualTime& clock);
    ~VirtualLine() override { close(); }

    void set_without_wire() { wire_ = false; }

    std::string name() const override { return board_ ? "the simulated board" : "an empty line"; }
    bool open(const UartFrame& frame, const LineEvents& events, std::string& reason) override;
    bool configure(const UartFrame& frame, std::string&) override;
    void set_modem_lines(bool, bool) override {}
    bool transmit(uint8_t byte, uint64_t done_ns) override;
    bool has_wire() const override { return wire_; }
    void close() override;
    uint64_t answer_allowance_ns() override { return allowance_ns_; }
    void set_answer_allowance(uint64_t ns) { allowance_ns_ = ns; }
    void set_latency(uint64_t ns) { hold_ = board::AdapterHold(ns); }
    // `byte` reaches the host at `time_ns`, its stop bit just in, past the
    // board and any adapter. While the line is closed it is lost.
    void inject(uint8_t byte, uint64_t time_ns);
    // The first character handed over from `from_ns` on waits `length_ns`
    // for room, as the host's write does when a pty's reader stops reading
    // for a while.
    void stall_writes(uint64_t from_ns, uint64_t length_ns) { writes_stalled_ = {from_ns, length_ns}; }
    // The wire drains nothing from `from_ns` for `length_ns`: the host
    // holds a character for it meanwhile, as for a device that stops
    // taking data.
    void stall_wire(uint64_t from_ns, uint64_t length_ns) { wire_stalled_ = {from_ns, length_ns}; }
    size_t output_queued() override;

    bool next_event_ns(uint64_t& when) override;
    void fire(uint64_t now_ns) override;

    board::Board* board() { return board_.get(); }
    const std::vector<board::TimedByte>& sent() const { return sent_; }
    const std::vector<board::TimedByte>& handed() const { return handed_; }

private:
    bool host_takes_more() const;
    bool to_host(uint8_t byte);

    VirtualTime& clock_;
    std::unique_ptr<board::Board> board_;
    std::vector<board::TimedByte> sent_;
    std::vector<board::TimedByte> handed_;
    board::AdapterHold hold_{0};  // the board's bytes on their way to the host
    std::deque<board::TimedByte> injected_;  // in time order
    LineReader reader_;
    int host_fd_ = -1;  // the host's side of the line, read by reader_
    int far_fd_ = -1;   // where the line puts what reaches the host
    UartFrame frame_;
    bool wire_ = true;
    uint64_t allowance_ns_ = 0;  // none: the board is as near as a PC's own UART
    struct Stall {
        uint64_t from_ns = 0, length_ns = 0;
        bool covers(uint64_t t) const { return t >= from_ns && t - from_ns < length_ns; }
    };
    Stall writes_stalled_, wire_stalled_;
};

}  // namespace host

#endif
