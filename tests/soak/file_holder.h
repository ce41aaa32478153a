// Another process with a file open and nothing else to do, as a modem
// manager or a `cat` has a serial line open, or any program a file.
#ifndef KIVRO_TESTS_SOAK_FILE_HOLDER_H
#define KIVRO_TESTS_SOAK_FILE_HOLDER_H

#include <sys/types.h>

#include <string>

namespace soak {

class FileHolder {
public:
    FileHolder() = default;
    ~FileHolder() { end(); }
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;

    // True once it has `path` open with `flags` (open(2)'s).
    bool start(const std::string& path, int flags);
    // Killed and reaped; it lets go of the file as it ends.
    void end();

private:
    pid_t pid_ = -1;
};

}  // namespace soak

#endif
