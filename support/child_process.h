// A program started in the background, its standard output and error going
// to a log file: DOSBox for its sessions, ser2net and socat for a terminal
// server. It dies with this process, so that a test that is killed leaves
// none of them holding a line or a port.
#ifndef KIVRO_SUPPORT_CHILD_PROCESS_H
#define KIVRO_SUPPORT_CHILD_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

// Our environment with the `extra` entries (NAME=VALUE), each taking the
// place of an inherited one of the same name.
std::vector<std::string> environment_with(const std::vector<std::string>& extra);

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();  // kills it if it still runs

    // `env` entries (NAME=VALUE) are added to or replace our environment.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& log_path);
    bool running();
    // Waits for the end; false (and the child killed) when `limit` passes first.
    bool wait(std::chrono::milliseconds limit);
    // SIGKILL, and the child reaped.
    void kill_now();
    int status() const { return status_; }  // exit status, or -1
    pid_t pid() const { return pid_; }      // -1 once it has ended

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

}  // namespace testing_support

#endif
