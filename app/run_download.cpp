#include "app/run_download.h"

#include "app/link_settings.h"
#include "app/unshown_output.h"
#include "app/usage.h"
#include "download/download_ascii.h"
#include "download/download_hex.h"
#include "platform/platform.h"
#include "serial/board_handshake.h"
#include "serial/serial_port.h"

namespace {

const char kNotResponding[] = "Board NOT Responding... Press RESET and Try Again\n";

// Ctrl-C and the like while the port is open, or (on the host) the line
// lost under it: the port goes back first. A loss is not called an
// interruption, which would send the user looking for who interrupted.
void abort_run() {
    serial_close();
    report_unshown_output();
    console_text(platform_line_lost() ? "\nSerial Line Lost... Serial Port Closed\n"
                                      : "\nKivro Interrupted... Serial Port Closed\n");
    platform_exit(255);
}

uint8_t not_responding() {
    console_text(kNotResponding);
    return 255;
}

// Everything between opening and closing the port.
uint8_t handshake_and_transfer() {
    HandshakeTimes times = handshake_times(link_settings.line_byte);
    if (!board_ready(times)) return not_responding();
    uint8_t result = link_settings.ascii_mode ? download_ascii(file_name) : download_hex(file_name);
    if (result == kDownloadNoFile) {
        show_usage();
        return 255;
    }
    // Said where it happened; the command line was right.
    if (result == kDownloadReadFailed) return 255;
    if (result == kDownloadBoardSilent || !board_ready(times)) return not_responding();
    console_text("Download Completed...\n");
    return 0;
}

}  // namespace

uint8_t run_download() {
    platform_on_abort(abort_run);
    serial_open();
    uint8_t status = handshake_and_transfer();
    // An interruption while the port is being given back runs the abort
    // handler, which gives it back in full, so it goes only afterwards.
    serial_close();
    report_unshown_output();
    platform_on_abort(nullptr);
    return status;
}
