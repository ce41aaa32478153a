// The receive interrupt: every byte the UART holds goes into the ring, or is
// dropped when the ring is full. No calls beyond port access, no output.
#include "platform/platform.h"
#include "serial/rx_ring.h"
#include "serial/serial_port.h"
#include "serial/uart_ports.h"

namespace {

// Only the received-data interrupt is enabled, but the UART may have been
// left with others on before the port was opened; each is cleared by the
// read it needs, so none can keep the handler looping. A transmit-empty
// indication was cleared already by reading the identification register.
void clear_other_indication(uint8_t kind) {
    if (kind == kIirLineStatus) port_in(uart_ports.line_status);
    if (kind == kIirModemStatus) port_in(uart_ports.modem_status);
}

void store_received_byte() {
    uint16_t next = ring_next(rx_ring.head.load_own());
    if (next == rx_ring.tail.load_acquire()) {
        port_in(uart_ports.data);  // full: read it so the interrupt clears, and drop it
        ++rx_ring.dropped;         // said at the end of the run
        return;
    }
    rx_ring.buffer[next] = port_in(uart_ports.data);
    rx_ring.head.store_release(next);
}

}  // namespace

void serial_rx_handler() {
    while ((port_in(uart_ports.interrupt_identification) & kIirNonePending) == 0) {
        uint8_t kind = static_cast<uint8_t>(port_in(uart_ports.interrupt_identification) & kIirKindMask);
        if (kind == kIirReceivedData)
            store_received_byte();
        else
            clear_other_indication(kind);
    }
    port_out(kPicCommand, kPicEndOfInterrupt);
}
