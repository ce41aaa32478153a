#include "platform/host/runtime/answer_wait.h"

namespace host {

namespace {

const uint64_t kNsPerMs = 1000000;

// What one UART has taken in since the wait began. Static, as the program
// may end inside the wait and the machine keep the pointer.
class AnswerWatch final : public ReceiveWatch {
public:
    void begin(int index, uint8_t prompt) {
        index_ = index;
        prompt_ = prompt;
        received_ns_ = 0;
        prompt_ns_ = 0;
    }

    void entered(int index, uint8_t kept, uint64_t now_ns) override {
        if (index != index_) return;
        received_ns_ = now_ns;
        if (kept == prompt_) prompt_ns_ = now_ns;
    }

    // True once the prompt has come and nothing since for `quiet_ns`; else
    // when to look again.
    bool complete(uint64_t now_ns, uint64_t quiet_ns, uint64_t& next_look_ns) const {
        if (prompt_ns_ != 0 && received_ns_ + quiet_ns <= now_ns) return true;
        next_look_ns = (prompt_ns_ != 0 ? received_ns_ : now_ns) + quiet_ns;
        return false;
    }

private:
    int index_ = 0;
    uint8_t prompt_ = 0;
    uint64_t received_ns_ = 0;  // when the last byte came in
    uint64_t prompt_ns_ = 0;    // when the awaited prompt came in
};

AnswerWatch watch;

// Until `deadline_ns`, or once the answer is in and the line quiet.
void wait_within(PcMachine& machine, uint64_t deadline_ns, uint64_t quiet_ns) {
    uint64_t next = 0;
    for (uint64_t now = machine.timebase().now_ns(); now < deadline_ns && !watch.complete(now, quiet_ns, next);
         now = machine.timebase().now_ns())
        machine.wait_for_line(next < deadline_ns ? next : deadline_ns);
}

uint64_t allowance_ns(PcMachine& machine, int index) {
    return machine.port(index).line_open() ? machine.port(index).line().answer_allowance_ns() : 0;
}

}  // namespace

void wait_for_answer(PcMachine& machine, uint16_t ms, uint8_t prompt, void (*pause)(uint16_t ms)) {
    int index = machine.last_sender();
    uint64_t start = machine.program_now_ns();
    watch.begin(index, prompt);
    machine.watch_receivers(&watch);
    pause(ms);
    uint64_t allowance = allowance_ns(machine, index);
    uint64_t deadline = start + ms * kNsPerMs + allowance;
    uint64_t quiet = 2 * frame_character_time_ns(machine.port(index).uart().frame());
    wait_within(machine, deadline, quiet);
    // A host that ran late (a busy machine) may find the answer already
    // here as the wait ends: what reached the host by then came in time,
    // and enters the UART at the receiver's pace.
    machine.timebase().serve_lines();
    wait_within(machine, machine.port(index).last_queued_due_ns(), quiet);
    machine.watch_receivers(nullptr);
}

uint16_t answer_allowance_ms(PcMachine& machine) {
    uint64_t ms = (allowance_ns(machine, machine.last_sender()) + kNsPerMs - 1) / kNsPerMs;
    return static_cast<uint16_t>(ms > 0xFFFF ? 0xFFFF : ms);
}

}  // namespace host
