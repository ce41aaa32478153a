// The Windows console turns the bytes it is given into characters through
// its code page before any of them can act: a byte from 0x80 to 0x9F is a
// character of the code page there, or part of a UTF-8 one, and only a
// character that is a C1 control acts. So it is shown the UTF-8 rules.
#include "platform/host/runtime/visible_controls.h"

namespace host {

bool terminal_takes_utf8() { return true; }

}  // namespace host
