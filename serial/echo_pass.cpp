/*
 * Moves bytes from the ring to the console until none waits.
 */
#include "serial/echo_pass.h"

#include "platform/platform.h"
#include "serial/serial_port.h"

void echo_pass() {
    while (serial_rx_ready()) console_char(static_cast<char>(serial_rx_take()));
}
