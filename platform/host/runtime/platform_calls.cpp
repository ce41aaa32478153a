// The platform operations of the host build: each is done by the software
// PC in the slot.
#include "platform/host/runtime/answer_wait.h"
#include "platform/host/runtime/machine_slot.h"
#include "platform/host/runtime/process.h"
#include "platform/host/runtime/transfer_progress.h"
#include "platform/platform.h"

namespace {

// The program's pauses draw the progress line, once its end is fixed: its
// cost falls inside the pause.
void pause(uint16_t ms) {
    host::PcMachine& machine = host::current_machine();
    if (!machine.in_interrupt() && !host::abort_pending()) host::progress_tick(machine.timebase().now_ns());
    machine.delay_ms(ms);
}

}  // namespace

uint8_t port_in(uint16_t port) { return host::current_machine().in(port); }

void port_out(uint16_t port, uint8_t value) { host::current_machine().out(port, value); }

FarPtr vector_get(uint8_t vector) { return host::current_machine().vector_get(vector); }

void vector_set(uint8_t vector, FarPtr handler) { host::current_machine().vector_set(vector, handler); }

FarPtr interrupt_entry(InterruptBody body) { return host::current_machine().interrupt_entry(body); }

void bios_serial_init(uint16_t port_index, uint8_t params) {
    host::current_machine().bios_serial_init(port_index, params);
}

void delay_ms(uint16_t ms) { pause(ms); }

void delay_for_answer(uint16_t ms, uint8_t prompt) {
    host::wait_for_answer(host::current_machine(), ms, prompt, pause);
}

uint16_t answer_allowance_ms() { return host::answer_allowance_ms(host::current_machine()); }
