// A program started in the background, its standard output and error going
// to a log file or to the caller's descriptors: DOSBox for its sessions,
// ser2net and socat for a terminal server, kivro-board, the helper behind a
// file that fails part way. It dies with this process, so that a test that
// is killed leaves none of them holding a line or a port.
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

// For a standard stream: /dev/null, or the one this process has.
constexpr int kNullStream = -1;
constexpr int kOurStream = -2;

// How a child starts.
struct ChildStart {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::vector<std::string> env;   // added to or in place of ours, as environment_with
    std::string directory;          // where it runs; empty: where we do
    int in = kNullStream;           // a descriptor of ours, kNullStream or kOurStream
    int out = kNullStream;
    int err = kNullStream;
    bool own_session = false;  // apart from our terminal and process group
    // With own_session: its standard output's terminal is its controlling
    // terminal, as a shell's in a terminal window is.
    bool output_controls = false;
};

// Starts it with no signal blocked, and killed when the thread that started
// it ends; the descriptors stay the caller's. Its pid, or -1.
pid_t start_child(const ChildStart& how);

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();  // kills it if it still runs

    // Standard output and error to a fresh file at `log_path`, in place of
    // `how`'s.
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& log_path);
    bool start(const ChildStart& how);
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
