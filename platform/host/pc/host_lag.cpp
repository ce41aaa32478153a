#include "platform/host/pc/host_lag.h"

namespace host {

HostLag::Wait HostLag::pause(uint64_t now_ns, uint64_t length_ns, uint64_t transmitter_free_ns) const {
    Wait wait;
    wait.exact_end_ns = exact_ns(now_ns) + length_ns;
    wait.host_end_ns = wait.exact_end_ns;
    if (real_clock_ && transmitter_free_ns > wait.host_end_ns) wait.host_end_ns = transmitter_free_ns;
    return wait;
}

HostLag::Wait HostLag::until(uint64_t now_ns, uint64_t exact_ns_wanted) const {
    uint64_t from = exact_ns(now_ns);
    uint64_t end = exact_ns_wanted > from ? exact_ns_wanted : from;
    return {end, end};
}

void HostLag::waited(uint64_t started_ns, const Wait& wait) {
    uint64_t host_end = wait.host_end_ns > started_ns ? wait.host_end_ns : started_ns;
    owed_ = host_end - wait.exact_end_ns;
}

}  // namespace host
