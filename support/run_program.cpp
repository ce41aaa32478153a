#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace testing_support {

namespace {

// The child end and our end of its standard output.
bool make_output(Output kind, int& ours, int& theirs) {
    if (kind == Output::pipe) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        ours = fds[0];
        theirs = fds[1];
        return true;
    }
    struct termios raw = {};
    cfmakeraw(&raw);  // the bytes as written, no CR added to line ends
    if (openpty(&ours, &theirs, nullptr, &raw, nullptr) != 0) return false;
    fcntl(ours, F_SETFD, FD_CLOEXEC);
    return true;
}

[[noreturn]] void exec_child(const ProgramRun& run, int out) {
    dup2(out, STDOUT_FILENO);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, STDIN_FILENO);
    if (!run.directory.empty() && chdir(run.directory.c_str()) != 0) _exit(126);
    for (const std::string& entry : run.env) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(run.path.c_str()));
    for (const std::string& arg : run.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(run.path.c_str(), argv.data());
    _exit(127);
}

}  // namespace

ProgramResult run_program(const ProgramRun& run) {
    ProgramResult result;
    int ours = -1;
    int theirs = -1;
    if (!make_output(run.output, ours, theirs)) return result;
    pid_t pid = fork();
    if (pid == 0) exec_child(run, theirs);
    close(theirs);

    auto deadline = std::chrono::steady_clock::now() + run.timeout;
    bool watching = static_cast<bool>(run.on_output);
    char buffer[4096];
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (now >= deadline) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        struct pollfd p = {ours, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left.count()) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        ssize_t n = read(ours, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // closed: EOF on a pipe, EIO on a terminal
        result.output.append(buffer, static_cast<size_t>(n));
        if (watching && run.on_output(result.output, pid)) watching = false;
    }
    close(ours);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string all = path != nullptr ? path : "";
    for (size_t start = 0; start <= all.size();) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string candidate = all.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

}  // namespace testing_support
