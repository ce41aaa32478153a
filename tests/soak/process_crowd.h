// Many more processes on the machine, each with files open, as a busy one
// has them: a leader of the soak's own and its children, all gone with it.
#ifndef KIVRO_TESTS_SOAK_PROCESS_CROWD_H
#define KIVRO_TESTS_SOAK_PROCESS_CROWD_H

#include <sys/types.h>

#include <string>

namespace soak {

class ProcessCrowd {
public:
    ProcessCrowd() = default;
    ~ProcessCrowd();  // every one of them ended and reaped
    ProcessCrowd(const ProcessCrowd&) = delete;
    ProcessCrowd& operator=(const ProcessCrowd&) = delete;

    // `processes` of them, each with `files` files of `folder` open; true
    // once all of them have.
    bool start(int processes, int files, const std::string& folder);

private:
    pid_t leader_ = -1;
    int control_ = -1;  // closed: the crowd goes
};

}  // namespace soak

#endif
