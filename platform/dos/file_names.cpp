// File names on DOS: a drive letter's ':' and either slash end a directory
// part; '/' at the start of an argument always starts an option.
#include "platform/platform.h"

bool is_path_separator(char c) { return c == '\\' || c == '/' || c == ':'; }

bool argument_is_file_name(const char*) { return false; }
