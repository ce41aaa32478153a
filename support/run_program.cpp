/*
 * Starts a program and gathers its standard output through a pipe or a pseudo-terminal until the
 * far end closes or the deadline passes, then reaps it and reports its exit status or signal. The
 * caller's callback sees the output as it grows and can act on the running process.
 */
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

#include "support/child_process.h"

namespace testing_support {

namespace {

// The child end and our end of its standard output.
bool make_output(Output kind, int& ours, int& theirs) {
    if (kind == Output::pipe) {
        int fds[2];
        // Close-on-exec, since a copy of the write end in some other child would hold back the EOF
        // that ends the read loop.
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

}  // namespace

ProgramResult run_program(const ProgramRun& run) {
    ProgramResult result;
    int ours = -1;
    int theirs = -1;
    if (!make_output(run.output, ours, theirs)) return result;
    ChildStart how;
    how.argv = {run.path};
    how.argv.insert(how.argv.end(), run.args.begin(), run.args.end());
    how.env = run.env;
    how.directory = run.directory;
    how.out = theirs;
    how.err = kOurStream;  // a sanitizer's report goes to the test's log
    how.own_session = how.output_controls = run.output == Output::own_terminal;
    pid_t pid = start_child(how);
    // While we held the child's end open ourselves, its exit would not close the output and the
    // loop would run to the deadline.
    close(theirs);
    if (pid < 0) {
        close(ours);
        return result;
    }

    auto deadline = std::chrono::steady_clock::now() + run.timeout;
    bool watching = static_cast<bool>(run.on_output);
    char buffer[4096];
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (now >= deadline) {
            result.timed_out = true;
            // The child is still reaped below, so a run that timed out normally reports SIGKILL as
            // its signal too.
            kill(pid, SIGKILL);
            break;
        }
        struct pollfd p = {ours, POLLIN, 0};
        // The cast rounds down: with 0.4 ms left it gives 0, and the added 1 makes poll wait
        // instead of spinning up to the deadline.
        int ready = poll(&p, 1, static_cast<int>(left.count()) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        ssize_t n = read(ours, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // closed: EOF on a pipe, EIO on a terminal
        result.output.append(buffer, static_cast<size_t>(n));
        // Called after each read with all the output so far, until it returns true once.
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
        // An empty entry is skipped, not taken for the current directory: in "/bin::/usr/bin" the
        // entries start at 0, 5 and 6, and the one at 5 has end equal to start.
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

}  // namespace testing_support
