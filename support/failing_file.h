// Files whose reads fail, for tests of a download file that cannot be read:
// real failures of the kernel's, no stand-in for the program's file calls.
//  - One that fails at its first read: a link to /proc/self/mem, the
//    reader's own memory, whose address 0 is never mapped (EIO).
//  - One that fails part way: a link to the argument list of a helper
//    process in /proc, which reads as the arguments while the helper lives
//    and fails (ESRCH) once it is gone.
#ifndef KIVRO_SUPPORT_FAILING_FILE_H
#define KIVRO_SUPPORT_FAILING_FILE_H

#include <string>

#include "support/child_process.h"

namespace testing_support {

// A symbolic link at `path` to a file whose first read fails.
bool link_failing_at_once(const std::string& path);

class FileFailingLater {
public:
    // A symbolic link at `path` to a file of `size` bytes (at least 32), of
    // digits and NULs, that reads until fail() is called.
    FileFailingLater(const std::string& path, size_t size);
    ~FileFailingLater();  // the helper goes
    FileFailingLater(const FileFailingLater&) = delete;
    FileFailingLater& operator=(const FileFailingLater&) = delete;

    bool ready() const { return helper_.pid() > 0; }
    // The file's bytes while it reads; what it points at.
    const std::string& content() const { return content_; }
    const std::string& target() const { return target_; }
    // From now on every read of the file fails, also one already open.
    void fail();

private:
    ChildProcess helper_;
    std::string content_;
    std::string target_;
};

}  // namespace testing_support

#endif
