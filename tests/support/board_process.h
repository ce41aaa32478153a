// Runs kivro-board as a child process for a test: reads the line's address
// from the first line of its standard output, keeps its standard error, and
// stops it with a signal or waits for it to end.
#ifndef KIVRO_TESTS_SUPPORT_BOARD_PROCESS_H
#define KIVRO_TESTS_SUPPORT_BOARD_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

using std::chrono::milliseconds;

// Long enough for a loaded CI machine; nothing here measures time.
constexpr milliseconds kPatience{10000};

class BoardProcess {
public:
    // Starts it; address() is empty when it did not print one in time.
    explicit BoardProcess(const std::vector<std::string>& args);
    ~BoardProcess();

    const std::string& address() const { return address_; }
    // Waits for it to end on its own: the exit status, or -1.
    int wait_exit(milliseconds timeout = kPatience);
    // SIGTERM, then the exit status.
    int stop();
    // Everything it wrote to standard output and standard error so far.
    std::string output();
    std::string errors() const;

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string out_text_;
    std::string err_path_;
    std::string address_;
};

// A fresh directory for one test's files, removed with it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

std::string read_file(const std::string& path);

// Reads from `fd` until `wanted` has arrived at the end of what was read, or
// the time is up; returns everything read.
std::string read_until(int fd, const std::string& wanted, milliseconds timeout = kPatience);
// Writes the bytes one at a time, `gap` apart, as the PC does.
void write_paced(int fd, const std::string& bytes, std::chrono::microseconds gap);

}  // namespace testing_support

#endif
