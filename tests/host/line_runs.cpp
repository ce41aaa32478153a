/*
 * Points COM1 at a line through the environment, then drives the serial code over it, so
 * `use_com1` comes before a run.
 */
#include "tests/host/line_runs.h"

#include <stdlib.h>

#include "app/link_settings.h"
#include "platform/host/runtime/machine_slot.h"
#include "platform/platform.h"
#include "serial/board_handshake.h"
#include "serial/serial_port.h"

namespace line_runs {

// Nothing here clears it; a test does before each run.
bool aborted = false;

void use_com1(const std::string& line) {
    setenv("KIVRO_COM1", line.c_str(), 1);
    host::use_host_lines();
}

void open_port(uint16_t line_byte) {
    // The 9600 stays even when `line_byte` names another rate, as 0x5A (300 baud) does.
    link_settings = LinkSettings{1, 9600, 8, 1, 0, line_byte, 0};
    serial_open();
}

int handshake_run(uint16_t line_byte) {
    open_port(line_byte);
    uint8_t ready = board_ready(handshake_times(line_byte));
    serial_close();
    return ready;
}

void give_back_and_end() {
    aborted = true;
    serial_close();
    platform_exit(255);
}

int pause_until_stopped() {
    // Registered before the port opens, so a stop during the pause finds it in place.
    platform_on_abort(give_back_and_end);
    open_port(0xE3);
    serial_send('\r');
    delay_ms(30000);
    serial_close();
    return 0;
}

}  // namespace line_runs
