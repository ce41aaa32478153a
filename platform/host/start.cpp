// The host process's entry: prepares the software PC, runs the program and
// ends with its status.
#include "app/program_entry.h"
#include "platform/host/process.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    host::install_signal_handlers();
    int status = kivro_main(argc, argv);
    platform_exit(static_cast<uint8_t>(status));
}
