// Run under Wine by the Windows tests: COM1 set up at 9600 8N1, then set
// anew at 2400 7E2, as a program that changes its line's settings does,
// then a long pause. A line lost meanwhile ends it as any lost line does:
// its one line of words and status 255.
#include "platform/host/runtime/machine_slot.h"
#include "platform/host/runtime/process.h"
#include "platform/platform.h"

namespace {

void give_back() { platform_exit(255); }

}  // namespace

int main() {
    host::open_standard_descriptors();
    host::install_signal_handlers();
    host::use_host_lines();
    platform_on_abort(give_back);
    bios_serial_init(0, 0xE3);
    bios_serial_init(0, 0xBE);
    delay_ms(10000);
    platform_exit(0);
}
