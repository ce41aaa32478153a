/*
 * Starts a board program as a child process and ends it again. start_board forks and polls until
 * the line is up; stop_board sends SIGTERM and falls back on kill_board. They collect the child
 * through reap, which sets pid to -1, so a later stop or kill returns at once instead of
 * signalling a process that has since been given the same number.
 */
#include "tests/soak/board_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace soak {

namespace {

using Clock = std::chrono::steady_clock;

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Reaps the board if it has ended; its status, -1 when killed, or -2
// while it runs.
int reap(BoardProcess& board, bool wait) {
    int status = 0;
    pid_t done;
    // A signal can interrupt waitpid, so EINTR tries again. With WNOHANG it returns 0 while the
    // child runs, which becomes -2 below.
    while ((done = waitpid(board.pid, &status, wait ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    if (done == 0) return -2;
    board.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool start_board(const std::string& program, const std::vector<std::string>& options, bool basic,
                 const std::string& directory, BoardProcess& board) {
    board.link = directory + "/line";
    board.report = directory + (basic ? "/board.bas" : "/board.hex");
    board.errors = directory + "/board.err";
    std::string ready = directory + "/board.ready";
    std::vector<std::string> args = {program, "--pty", "--link", board.link, "--ready-file", ready,
                                     basic ? "--basic" : "--loader", basic ? "--program-out" : "--hex-out",
                                     board.report};
    args.insert(args.end(), options.begin(), options.end());

    board.pid = fork();
    if (board.pid < 0) return false;
    if (board.pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the soak
        int null = open("/dev/null", O_RDWR);
        int errors = open(board.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        std::vector<char*> argv;
        // The pointers lead into the child's own copy of args, which lasts until execv replaces
        // the process.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
        // from the parent, whose polling then sees the child gone and returns false.
        _exit(127);
    }
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        // stat follows the symbolic link, so a link whose target is missing does not count as
        // ready.
        if (exists(ready) && exists(board.link)) return true;
        if (reap(board, false) != -2) return false;  // it ended on its own
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill_board(board);
    return false;
}

int stop_board(BoardProcess& board) {
    if (board.pid < 0) return -1;
    kill(board.pid, SIGTERM);
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        int status = reap(board, false);
        if (status != -2) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill_board(board);
    return -1;
}

void kill_board(BoardProcess& board) {
    if (board.pid < 0) return;
    kill(board.pid, SIGKILL);
    // SIGKILL cannot be caught, so this waits without a deadline and leaves no zombie.
    reap(board, true);
}

}  // namespace soak
