// The software PC that the platform operations drive: one per process at a
// time, built from the host's lines unless a test has put in its own.
#ifndef KIVRO_PLATFORM_HOST_RUNTIME_MACHINE_SLOT_H
#define KIVRO_PLATFORM_HOST_RUNTIME_MACHINE_SLOT_H

#include <memory>
#include <string>

#include "platform/host/pc/pc_machine.h"

namespace host {

// The PC in the slot; when there is none, one on the host's lines.
PcMachine& current_machine();
PcMachine* machine_if_any();

// Puts `machine` in the slot. The one there before gives its lines back
// and goes first, so that nothing of it is still running. Null empties it.
void install_machine(std::unique_ptr<PcMachine> machine);

// A PC on the real clock whose COM1 and COM2 are the host lines named by
// KIVRO_COM1 and KIVRO_COM2 (default /dev/ttyS0 and /dev/ttyS1): a tty
// device path, tcp:HOST:PORT or rfc2217:HOST:PORT. Nothing is opened
// until the program has set the UART's frame.
std::unique_ptr<PcMachine> make_host_machine();

// What the environment variable `variable` names as a serial port's line
// (KIVRO_COM1 and KIVRO_COM2, like a PC emulator's configuration: the
// host's business, not the program's command line); `fallback` when it is
// unset, and empty when it is set to nothing (a line of its own refuses
// that: unnamed_line.h).
std::string configured_line(const char* variable, const char* fallback);

// Installs make_host_machine(): what the program's start does.
void use_host_lines();

}  // namespace host

#endif
