#include "platform/host/windows/under_wine.h"

#include <windows.h>

namespace host {

// Wine's system library names its version; Windows' has no such call.
bool under_wine() {
    HMODULE system = GetModuleHandleW(L"ntdll.dll");
    return system != nullptr && GetProcAddress(system, "wine_get_version") != nullptr;
}

}  // namespace host
