// A POSIX terminal takes text in the character set of the user's locale,
// as the environment names it.
#include <stdlib.h>

#include "platform/host/runtime/visible_controls.h"

namespace host {

bool terminal_takes_utf8() { return locale_is_utf8(getenv("LC_ALL"), getenv("LC_CTYPE"), getenv("LANG")); }

}  // namespace host
