#include "platform/host/runtime/machine_slot.h"

#include <stdlib.h>

namespace host {

namespace {

PcMachine* slot = nullptr;

}  // namespace

PcMachine* machine_if_any() { return slot; }

PcMachine& current_machine() {
    PcMachine* machine = machine_if_any();
    if (machine == nullptr) {
        use_host_lines();
        machine = machine_if_any();
    }
    return *machine;
}

// The old PC is out of the slot before it goes, so that nothing its lines
// do as they close reaches it there.
void install_machine(std::unique_ptr<PcMachine> machine) {
    std::unique_ptr<PcMachine> old(slot);
    slot = nullptr;
    old.reset();
    slot = machine.release();
}

void use_host_lines() { install_machine(make_host_machine()); }

std::string configured_line(const char* variable, const char* fallback) {
    const char* value = getenv(variable);
    return value != nullptr ? value : fallback;
}

}  // namespace host
