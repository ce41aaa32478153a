// How far the program on the software PC lags where it would be on a PC,
// and what the host's clock may do about it: the allowances that keep the
// program's pace and the line's exact although the host is not a PC.
//
// - The host's I/O for the program costs real time that an OUT on a PC
//   does not (a write to a tty takes tens of microseconds, and wakes the far
//   end's reader): that much is owed, and the next pause makes it up, so a
//   pause after a send counts from before the write.
// - On the real clock a pause that would end while the transmitter is
//   still busy may end when it is free: the program's next send waits for
//   it anyway, so one wake-up serves both. What the pause ran past its end
//   is owed too, and a later pause makes it up.
// - A byte written to THR counts from where the program would have been,
//   so that neither the owed time nor a late wake-up delays the line.
// How late the host woke from a wait is owed only where the transmitter
// set its end (the program would have polled it): where the program's own
// pause set it, it is not, so no pause is shortened because an earlier one
// ended late.
//
// Only a little is made up: what a busy host's wake-up or write costs, up
// to catch_up_limit_ns() (a few character times of the line). More than
// that is a hold-up of the program (stopped, starved of CPU, throttled),
// and it is forgiven whole: made up, it would go out as a burst, every
// character the program "owes" handed to the line at once, which a PC's
// UART never does and a far end that reads at the line's rate loses. The
// program goes on from where it is, at the line's pace, as a PC that was
// paused would.
#ifndef KIVRO_PLATFORM_HOST_PC_HOST_LAG_H
#define KIVRO_PLATFORM_HOST_PC_HOST_LAG_H

#include <stdint.h>

namespace host {

// How much the program may owe and still make it up, for a line whose
// character takes `character_ns`.
uint64_t catch_up_limit_ns(uint64_t character_ns);

class HostLag {
public:
    // Where a wait ends: on a PC, and on the host (no sooner).
    struct Wait {
        uint64_t exact_end_ns;
        uint64_t host_end_ns;
        bool for_transmitter;  // the transmitter sets its end, not the program
    };

    // Where the program would be now on a PC.
    uint64_t exact_ns(uint64_t now_ns) const { return now_ns - (owed_ < now_ns ? owed_ : now_ns); }

    // The host spent `ns` on the lines' I/O for the program.
    void spent_on_io(uint64_t ns) { owe(owed_ + ns); }

    // A pause of `length_ns` from now. On the real clock the caller gives
    // when the transmitters will be idle, and the pause may run on to then;
    // 0: they are, or the clock is the virtual one.
    Wait pause(uint64_t now_ns, uint64_t length_ns, uint64_t transmitter_free_ns) const;

    // The program polls until `exact_ns` (THRE, say), as it would on a PC.
    Wait until(uint64_t now_ns, uint64_t exact_ns) const;

    // The host waited for `wait` from `started_ns` to `ended_ns`.
    void waited(uint64_t started_ns, uint64_t ended_ns, const Wait& wait);

    // The program waited on the host itself (its line, the far end): it is
    // where it would be.
    void forget() { owed_ = 0; }

    // From catch_up_limit_ns(); 0 (the start): nothing is made up.
    void set_limit(uint64_t ns) { limit_ns_ = ns; }

private:
    void owe(uint64_t ns) { owed_ = ns <= limit_ns_ ? ns : 0; }

    uint64_t owed_ = 0;
    uint64_t limit_ns_ = 0;
};

}  // namespace host

#endif
