// The Windows console keeps no row apart for the progress line yet: none.
// A console that can (one with virtual terminal processing) would return
// its ProgressHost here.
#include "platform/host/runtime/progress_host.h"

namespace host {

std::unique_ptr<ProgressHost> console_progress_host() { return nullptr; }

}  // namespace host
