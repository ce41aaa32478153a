#include "platform/host/pc/host_lag.h"

namespace host {

namespace {

uint64_t later(uint64_t a, uint64_t b) { return a > b ? a : b; }

// A busy host wakes a few milliseconds late at worst (a scheduler's tick
// or two): four character times cover that at 9600 baud and faster, and
// 20 ms keeps a slow line's limit below what a CPU quota's throttle or a
// stop takes.
const uint64_t kCatchUpCharacters = 4;
const uint64_t kMostCatchUpNs = 20000000;

}  // namespace

uint64_t catch_up_limit_ns(uint64_t character_ns) {
    uint64_t limit = kCatchUpCharacters * character_ns;
    return limit < kMostCatchUpNs ? limit : kMostCatchUpNs;
}

HostLag::Wait HostLag::pause(uint64_t now_ns, uint64_t length_ns, uint64_t transmitter_free_ns) const {
    Wait wait;
    wait.exact_end_ns = exact_ns(now_ns) + length_ns;
    wait.host_end_ns = later(wait.exact_end_ns, transmitter_free_ns);
    wait.for_transmitter = wait.host_end_ns > wait.exact_end_ns;
    return wait;
}

HostLag::Wait HostLag::until(uint64_t now_ns, uint64_t exact_ns_wanted) const {
    uint64_t end = later(exact_ns_wanted, exact_ns(now_ns));
    return {end, end, true};
}

void HostLag::waited(uint64_t started_ns, uint64_t ended_ns, const Wait& wait) {
    uint64_t counted = wait.for_transmitter ? later(ended_ns, started_ns) : later(wait.host_end_ns, started_ns);
    owe(counted - wait.exact_end_ns);
}

}  // namespace host
