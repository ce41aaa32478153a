#include "tests/virtual_pc/virtual_time.h"

#include "platform/host/runtime/process.h"

namespace host {

void VirtualTime::wait_until(uint64_t deadline_ns) {
    ++waits_;
    deadline_ns += lateness_ns_;
    uint64_t when = 0;
    while (earliest(when) >= 0 && when <= deadline_ns) {
        advance_to(when);
        if (abort_pending()) return;
    }
    if (deadline_ns > now_) now_ = resumed(deadline_ns);
}

void VirtualTime::add_source(VirtualEventSource* source) { sources_.push_back(source); }

void VirtualTime::set_after_event(std::function<void()> after) { after_event_ = std::move(after); }

void VirtualTime::at(uint64_t when_ns, std::function<void()> action) { actions_.emplace(when_ns, std::move(action)); }

int VirtualTime::earliest(uint64_t& when) {
    int found = -1;
    for (size_t i = 0; i < sources_.size(); ++i) {
        uint64_t t;
        if (sources_[i]->next_event_ns(t) && (found < 0 || t < when)) {
            when = t;
            found = static_cast<int>(i);
        }
    }
    if (!actions_.empty() && (found < 0 || actions_.begin()->first < when)) {
        when = actions_.begin()->first;
        found = static_cast<int>(sources_.size());
    }
    return found;
}

void VirtualTime::advance_to(uint64_t target_ns) {
    while (fire_next(target_ns)) {
    }
    if (target_ns > now_) now_ = resumed(target_ns);
}

bool VirtualTime::fire_next(uint64_t target_ns) {
    uint64_t when = 0;
    int which = earliest(when);
    if (which < 0 || when > target_ns) return false;
    if (when > now_) now_ = resumed(when);
    if (which == static_cast<int>(sources_.size())) {
        std::function<void()> action = std::move(actions_.begin()->second);
        actions_.erase(actions_.begin());
        action();
    } else {
        sources_[static_cast<size_t>(which)]->fire(now_);
    }
    if (after_event_) after_event_();
    return true;
}

}  // namespace host
