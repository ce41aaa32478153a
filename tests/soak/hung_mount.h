// A file on a mount that never answers one program: a FUSE file system of
// the soak's own, whose one file a helper process holds open, and whose
// server answers everyone but the program it is told of. A stat of that
// file by the program waits in the kernel for good, deaf to signals, as
// one on a hung network mount does; everybody else on the machine (another
// program's scan of /proc, the soak itself) is answered at once.
//
// FUSE needs /dev/fuse and the right to mount: root, here.
#ifndef KIVRO_TESTS_SOAK_HUNG_MOUNT_H
#define KIVRO_TESTS_SOAK_HUNG_MOUNT_H

#include <sys/types.h>

#include <string>

#include "tests/soak/file_holder.h"

namespace soak {

class HungMount {
public:
    HungMount() = default;
    ~HungMount();  // unmounted, its server and the holder gone
    HungMount(const HungMount&) = delete;
    HungMount& operator=(const HungMount&) = delete;

    // Mounts it at `folder` (made here) and has the file held open; false
    // with why not where the machine does not allow it.
    bool start(const std::string& folder, std::string& why_not);
    // From now on nothing that process `pid` asks of the mount is answered.
    void never_answer(pid_t pid);
    // The mount's connection broken off: every request waiting for an
    // answer fails, so that a process held up by one (which not even
    // SIGKILL ends meanwhile) can end.
    void release();

private:
    std::string folder_;
    pid_t server_ = -1;
    FileHolder holder_;
    int control_ = -1;  // the server reads whom not to answer from here
};

}  // namespace soak

#endif
