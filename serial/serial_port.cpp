#include "serial/serial_port.h"

#include "app/link_settings.h"
#include "platform/platform.h"
#include "serial/rx_ring.h"
#include "serial/uart_ports.h"

UartPorts uart_ports;
RxRing rx_ring;

namespace {

// What a BIOS port index stands for on the PC.
struct SerialLine {
    uint16_t base;
    uint8_t vector;
    uint8_t mask_bit;  // at the 8259's mask register
};

const SerialLine kLines[2] = {
    {0x3F8, 0x0C, 0x10},  // COM1, IRQ 4
    {0x2F8, 0x0B, 0x08},  // COM2, IRQ 3
};

FarPtr saved_vector;
// From the moment a valid port is chosen until it has been given back: an
// interruption while a bad port is being refused has nothing to give back.
bool port_taken = false;

const SerialLine& open_line() { return kLines[link_settings.port]; }

void fill_ports(uint16_t base) {
    uart_ports.data = base;
    uart_ports.interrupt_enable = static_cast<uint16_t>(base + 1);
    uart_ports.interrupt_identification = static_cast<uint16_t>(base + 2);
    uart_ports.line_control = static_cast<uint16_t>(base + 3);
    uart_ports.modem_control = static_cast<uint16_t>(base + 4);
    uart_ports.line_status = static_cast<uint16_t>(base + 5);
    uart_ports.modem_status = static_cast<uint16_t>(base + 6);
}

void unmask_line(uint8_t bit) { port_out(kPicMask, static_cast<uint8_t>(port_in(kPicMask) & ~bit)); }

void mask_line(uint8_t bit) { port_out(kPicMask, static_cast<uint8_t>(port_in(kPicMask) | bit)); }

}  // namespace

void serial_open() {
    if (link_settings.port != 1 && link_settings.port != 2) {
        console_text("Error : Serial Port ID be 1 or 2\n");
        platform_exit(1);
    }
    link_settings.port = static_cast<uint8_t>(link_settings.port - 1);
    port_taken = true;
    const SerialLine& line = open_line();
    fill_ports(line.base);

    saved_vector = vector_get(line.vector);
    vector_set(line.vector, interrupt_entry(serial_rx_handler));
    unmask_line(line.mask_bit);
    bios_serial_init(link_settings.port, static_cast<uint8_t>(link_settings.line_byte));
    port_out(uart_ports.modem_control, kMcrOut2);  // DTR and RTS stay off
    port_out(uart_ports.interrupt_enable, kIerReceivedData);
    rx_ring.head.store_release(0);
    rx_ring.tail.store_release(0);
    rx_ring.dropped = 0;
    unmask_line(line.mask_bit);
}

// Cleared only at the end: an interruption during the close runs the abort
// handler, whose close must give everything back again.
void serial_close() {
    if (!port_taken) return;
    const SerialLine& line = open_line();
    port_out(uart_ports.interrupt_enable, 0);
    port_out(uart_ports.modem_control, 0);
    vector_set(line.vector, saved_vector);
    mask_line(line.mask_bit);
    port_out(uart_ports.line_control,
             static_cast<uint8_t>(port_in(uart_ports.line_control) & ~kLcrDivisorLatch));
    if (port_in(uart_ports.line_status) & kLsrDataReady) port_in(uart_ports.data);
    port_taken = false;
}

void serial_send(uint8_t byte) {
    while ((port_in(uart_ports.line_status) & kLsrTransmitEmpty) == 0) {
    }
    port_out(uart_ports.data, byte);
}

uint32_t serial_rx_dropped() { return rx_ring.dropped; }

uint8_t serial_rx_ready() { return rx_ring.tail.load_own() != rx_ring.head.load_acquire(); }

uint8_t serial_rx_take() {
    uint16_t next = ring_next(rx_ring.tail.load_own());
    uint8_t byte = rx_ring.buffer[next];
    rx_ring.tail.store_release(next);
    return byte;
}
