// File names on Windows, as on DOS: a drive letter's ':' and either slash
// end a directory part; '/' at the start of an argument always starts an
// option, as '-' does (Windows' own paths start with a drive letter, a
// backslash or a name).
#include "platform/platform.h"

bool is_path_separator(char c) { return c == '\\' || c == '/' || c == ':'; }

bool argument_is_file_name(const char*) { return false; }
