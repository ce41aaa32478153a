// The system's own words for a Win32 error code, for one-line messages.
#ifndef KIVRO_PLATFORM_HOST_WINDOWS_SYSTEM_ERROR_H
#define KIVRO_PLATFORM_HOST_WINDOWS_SYSTEM_ERROR_H

#include <windows.h>

#include <string>

namespace host {

// "Access is denied" for ERROR_ACCESS_DENIED: the message without its
// final full stop and line end; "error N" when the system has no words.
std::string system_error_text(DWORD error);

}  // namespace host

#endif
