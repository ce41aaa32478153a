#include "platform/host/runtime/machine_slot.h"

#include <stdlib.h>

#include <atomic>

namespace host {

namespace {

// Read by interrupt handlers on receive threads, hence atomic; replaced
// only while no line of the old PC is open.
std::atomic<PcMachine*> slot{nullptr};

}  // namespace

PcMachine* machine_if_any() { return slot.load(std::memory_order_acquire); }

PcMachine& current_machine() {
    PcMachine* machine = machine_if_any();
    if (machine == nullptr) {
        use_host_lines();
        machine = machine_if_any();
    }
    return *machine;
}

void install_machine(std::unique_ptr<PcMachine> machine) {
    PcMachine* old = slot.load(std::memory_order_acquire);
    if (old != nullptr) old->close_lines();  // joins its receive threads
    slot.store(nullptr, std::memory_order_release);
    delete old;
    slot.store(machine.release(), std::memory_order_release);
}

void use_host_lines() { install_machine(make_host_machine()); }

std::string configured_line(const char* variable, const char* fallback) {
    const char* value = getenv(variable);
    return value != nullptr && value[0] != '\0' ? value : fallback;
}

}  // namespace host
