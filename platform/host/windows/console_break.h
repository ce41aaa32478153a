// Ctrl-C, Ctrl-Break and the console window closing, on Windows: each asks
// the program to stop at its next abort point, and ends any wait it is in.
#ifndef KIVRO_PLATFORM_HOST_WINDOWS_CONSOLE_BREAK_H
#define KIVRO_PLATFORM_HOST_WINDOWS_CONSOLE_BREAK_H

#include <windows.h>

namespace host {

// Set, and left set, once the user has interrupted the program: every
// wait of the program's thread includes it.
HANDLE interruption_event();

}  // namespace host

#endif
