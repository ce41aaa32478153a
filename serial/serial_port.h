// The serial port driver: the chosen 8250 set up through the BIOS, received
// bytes taken by interrupt into rx_ring, sent bytes by polling.
#ifndef KIVRO_SERIAL_SERIAL_PORT_H
#define KIVRO_SERIAL_SERIAL_PORT_H

#include <stdint.h>

// Takes the port of link_settings.port (1 or 2, rewritten to the BIOS
// index 0 or 1) with link_settings.line_byte. Any other port ends the
// program with status 1.
void serial_open();

// Gives the port back: interrupts off, the old vector, the line masked.
void serial_close();

// Waits for the transmit holding register, then writes `byte` to it.
void serial_send(uint8_t byte);

// Nonzero while the ring holds an unread byte.
uint8_t serial_rx_ready();

// The oldest unread byte; only after serial_rx_ready() said there is one.
uint8_t serial_rx_take();

// Bytes the ring had no room for since the port was opened (the program
// did not take them in time); read it once the port is given back.
uint32_t serial_rx_dropped();

// The receive interrupt's body; the platform's interrupt entry calls it.
void serial_rx_handler();

#endif
