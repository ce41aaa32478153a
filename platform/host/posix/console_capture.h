// For in-process tests: the console's output kept in memory instead of
// written to standard output. Begin before the program writes anything.
#ifndef KIVRO_PLATFORM_HOST_POSIX_CONSOLE_CAPTURE_H
#define KIVRO_PLATFORM_HOST_POSIX_CONSOLE_CAPTURE_H

#include <string>

namespace host {

void console_capture_begin();
std::string console_capture_end();  // everything written since the begin

}  // namespace host

#endif
