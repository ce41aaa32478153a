#include "support/failing_file.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "support/board_process.h"

namespace testing_support {

bool link_failing_at_once(const std::string& path) { return symlink("/proc/self/mem", path.c_str()) == 0; }

// The helper is sleep(1), its one argument the number of seconds with as
// many leading zeros as make the size: "sleep\0" "000...1000000\0".
FileFailingLater::FileFailingLater(const std::string& path, size_t size) {
    const std::string name = "sleep";
    const std::string seconds = "1000000";
    if (size < name.size() + seconds.size() + 2) return;
    std::string argument = std::string(size - name.size() - seconds.size() - 2, '0') + seconds;
    content_ = name + '\0' + argument + '\0';
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
        if (getppid() != parent) _exit(127);
        execlp(name.c_str(), name.c_str(), argument.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid_ < 0) return;
    target_ = "/proc/" + std::to_string(pid_) + "/cmdline";
    // Until the helper has become sleep, the file shows our own arguments.
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (read_file(target_) != content_ && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (read_file(target_) != content_ || symlink(target_.c_str(), path.c_str()) != 0) fail();
}

FileFailingLater::~FileFailingLater() { fail(); }

// Once it has been reaped, /proc has no process behind the file.
void FileFailingLater::fail() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

}  // namespace testing_support
