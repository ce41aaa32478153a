// The platform operations of the host build: each is done by the software
// PC in the slot.
#include "platform/host/runtime/machine_slot.h"
#include "platform/platform.h"

uint8_t port_in(uint16_t port) { return host::current_machine().in(port); }

void port_out(uint16_t port, uint8_t value) { host::current_machine().out(port, value); }

FarPtr vector_get(uint8_t vector) { return host::current_machine().vector_get(vector); }

void vector_set(uint8_t vector, FarPtr handler) { host::current_machine().vector_set(vector, handler); }

FarPtr interrupt_entry(InterruptBody body) { return host::current_machine().interrupt_entry(body); }

void bios_serial_init(uint16_t port_index, uint8_t params) {
    host::current_machine().bios_serial_init(port_index, params);
}

void delay_ms(uint16_t ms) { host::current_machine().delay_ms(ms); }

void delay_for_answer(uint16_t ms, uint8_t prompt) { host::current_machine().delay_for_answer(ms, prompt); }
