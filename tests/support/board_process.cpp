/*
 * Starts a board program with its output on a pipe and its errors in a temporary file, and gives
 * tests helpers for timed reads and paced writes. The constructor blocks until a first line, end
 * of output or the deadline. Later reads append to the same text, so the address line stays part
 * of the output. Reads and waits measure their limits on a steady clock, which changes to the
 * system time do not disturb.
 */
#include "tests/support/board_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;

// Stops at 0 because poll takes a negative timeout as waiting without limit.
int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Appends what `fd` has to `text`, waiting up to `ms`; false at its end.
bool read_some(int fd, std::string& text, int ms) {
    pollfd p = {fd, POLLIN, 0};
    // A timeout also returns true, so callers must check their own deadline to stop looping.
    if (poll(&p, 1, ms) <= 0) return true;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    text.append(buffer, static_cast<size_t>(n));
    return true;
}

}  // namespace

BoardProcess::BoardProcess(const std::vector<std::string>& args) {
    char err_template[] = "/tmp/kivro-board-stderr-XXXXXX";
    int err = mkstemp(err_template);
    err_path_ = err_template;
    int fds[2];
    if (err < 0 || pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(fds[1], STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        std::vector<char*> argv;
        std::string program = KIVRO_BOARD_PROGRAM;
        argv.push_back(program.data());
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only if execv fails; _exit skips the exit handlers and stdio buffers copied from
        // the test process.
        _exit(127);
    }
    // While the parent held this write end, reading would not reach end of file after the board
    // ends.
    close(fds[1]);
    close(err);
    out_ = fds[0];
    auto deadline = Clock::now() + kPatience;
    while (out_text_.find('\n') == std::string::npos && Clock::now() < deadline)
        if (!read_some(out_, out_text_, remaining_ms(deadline))) break;
    size_t end = out_text_.find('\n');
    if (end != std::string::npos) address_ = out_text_.substr(0, end);
}

BoardProcess::~BoardProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    unlink(err_path_.c_str());
}

int BoardProcess::wait_exit(milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Once reaped, the pid may be reused, so the destructor must not signal it.
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (Clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(milliseconds(10));
    }
}

int BoardProcess::stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    return wait_exit();
}

std::string BoardProcess::output() {
    while (out_ >= 0) {
        pollfd p = {out_, POLLIN, 0};
        // The extra poll ends the loop when the pipe is empty, since read_some returns true then
        // as well.
        if (poll(&p, 1, 0) <= 0 || !read_some(out_, out_text_, 0)) break;
    }
    return out_text_;
}

std::string BoardProcess::errors() const { return read_file(err_path_); }

TempDir::TempDir() {
    char name[] = "/tmp/kivro-board-test-XXXXXX";
    if (mkdtemp(name) != nullptr) dir_ = name;
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal here instead of throwing from the
    // destructor.
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string read_until(int fd, const std::string& wanted, milliseconds timeout) {
    std::string text;
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        // Only the tail counts: with "OK" wanted, "OK\r" does not match and reading goes on.
        if (text.size() >= wanted.size() && text.compare(text.size() - wanted.size(), wanted.size(), wanted) == 0)
            break;
        if (!read_some(fd, text, remaining_ms(deadline))) break;
    }
    return text;
}

void write_paced(int fd, const std::string& bytes, std::chrono::microseconds gap) {
    for (char c : bytes) {
        if (write(fd, &c, 1) != 1) return;
        std::this_thread::sleep_for(gap);
    }
}

}  // namespace testing_support
