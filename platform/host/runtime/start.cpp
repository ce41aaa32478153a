// The host process's entry: the software PC on the host's serial lines, the
// progress line where the terminal can show one, the program on it, and the
// process ending with its status.
#include "app/program_entry.h"
#include "platform/host/runtime/machine_slot.h"
#include "platform/host/runtime/process.h"
#include "platform/host/runtime/progress_host.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    host::open_standard_descriptors();
    host::install_signal_handlers();
    host::use_host_lines();
    host::install_progress_host(host::console_progress_host());
    int status = kivro_main(argc, argv);
    platform_exit(static_cast<uint8_t>(status));
}
