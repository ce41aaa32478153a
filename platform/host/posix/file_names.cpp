// File names on the host: '/' separates directories, and an argument that
// starts with one may be a path rather than a DOS-style option.
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "platform/platform.h"

bool is_path_separator(char c) { return c == '/'; }

// The root is left out: every DOS-style option (/b=2400, /a, //c=2) has it,
// or a directory that does not exist, before its last '/'.
bool argument_is_file_name(const char* argument) {
    const char* last = strrchr(argument, '/');
    if (last == nullptr) return false;
    std::string directory(argument, static_cast<size_t>(last - argument));
    struct stat info, root;
    if (directory.empty() || stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    return stat("/", &root) != 0 || info.st_dev != root.st_dev || info.st_ino != root.st_ino;
}
