// The I/O addresses of the chosen serial port's 8250 registers.
#ifndef KIVRO_SERIAL_UART_PORTS_H
#define KIVRO_SERIAL_UART_PORTS_H

#include <stdint.h>

struct UartPorts {
    uint16_t data;                      // receive buffer / transmit holding
    uint16_t interrupt_enable;
    uint16_t interrupt_identification;
    uint16_t line_control;
    uint16_t modem_control;
    uint16_t line_status;
    uint16_t modem_status;
};

// Filled by serial_open before the handler is installed; fixed afterwards.
extern UartPorts uart_ports;

// Register bits the driver uses.
const uint8_t kIirNonePending = 0x01;
const uint8_t kIirKindMask = 0x06;
const uint8_t kIirLineStatus = 0x06;
const uint8_t kIirReceivedData = 0x04;
const uint8_t kIirModemStatus = 0x00;
const uint8_t kLcrDivisorLatch = 0x80;
const uint8_t kMcrOut2 = 0x08;
const uint8_t kIerReceivedData = 0x01;
const uint8_t kLsrDataReady = 0x01;
const uint8_t kLsrTransmitEmpty = 0x20;

// The 8259 interrupt controller.
const uint16_t kPicCommand = 0x20;
const uint16_t kPicMask = 0x21;
const uint8_t kPicEndOfInterrupt = 0x20;

#endif
