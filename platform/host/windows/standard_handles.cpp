// On Windows a closed standard handle is never taken by what the program
// opens later (a COM port's handle cannot become standard output): there
// is nothing to make sure of. A missing standard output just takes nothing.
#include "platform/host/runtime/process.h"

namespace host {

void open_standard_descriptors() {}

}  // namespace host
