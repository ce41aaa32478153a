// Runs kivro-board as a child process for the tests and the tools: reads the
// line's address from the first line of its standard output (printed once
// the line is ready), keeps its standard error, stops it with a signal or
// waits for it to end; and reads its --log report.
#ifndef KIVRO_SUPPORT_BOARD_PROCESS_H
#define KIVRO_SUPPORT_BOARD_PROCESS_H

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace testing_support {

using std::chrono::milliseconds;

// Long enough for a loaded CI machine; nothing here measures time.
constexpr milliseconds kPatience{10000};

// The kivro-board of this build.
std::string built_board_program();

class BoardProcess {
public:
    // Starts `program` with `args` and waits up to `patience` for the
    // address; address() is empty when it ended or stayed silent first.
    // Its standard error goes to `errors_path`, or to a temporary file when
    // that is empty. It never outlives this process.
    BoardProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::string& errors_path = "", milliseconds patience = kPatience);
    explicit BoardProcess(const std::vector<std::string>& args);
    ~BoardProcess();  // kills it if it still runs
    BoardProcess(const BoardProcess&) = delete;
    BoardProcess& operator=(const BoardProcess&) = delete;

    const std::string& address() const { return address_; }
    // -1 once it has ended and been reaped, or when it did not start.
    pid_t pid() const { return child_.pid(); }
    // Waits for it to end on its own; kills it when it has not within
    // `timeout`. The exit status, or -1 when a signal ended it.
    int wait_exit(milliseconds timeout = kPatience);
    // SIGTERM, then as wait_exit().
    int stop(milliseconds timeout = kPatience);
    // SIGKILL at once: the line is lost.
    void kill();
    // Everything it wrote to standard output so far, and to standard error.
    std::string output();
    std::string errors() const;

private:
    void reaped();

    ChildProcess child_;
    int out_ = -1;
    std::string out_text_;
    std::string err_path_;
    bool temporary_errors_ = false;
    std::string address_;
};

// One line of the --log report, "SECONDS.NANOSECONDS HEX NAME": a byte the
// board received and when, on its own clock.
struct ReceivedByte {
    int64_t time_ns;
    uint8_t byte;
};

// The report's lines in order; lines of another form are left out.
std::vector<ReceivedByte> parse_board_log(const std::string& text);

// `name` in the system's temporary directory ($TMPDIR, else /tmp).
std::string in_temp_dir(const std::string& name);

// A fresh directory for one test's files, removed with it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

std::string read_file(const std::string& path);
// The lines of `text`, without their line feeds.
std::vector<std::string> lines_of(const std::string& text);
// What kivro-board's loader reports (--hex-out) after loading the Intel HEX
// file at `path`: its records in canonical form, but for an extended
// address record of 0.
std::string loaded_records(const std::string& path);
// The termios settings of the serial device or pty at `path`, as another
// program sees them; false when it cannot be opened.
bool device_settings(const std::string& path, termios& settings);

// Opens a serial line (a pty's slave) as a user who has set one up: raw, no
// echo, 8N1 at `baud`, a standard rate. -1 when it cannot be opened.
int open_raw_line(const std::string& path, uint32_t baud);

// Reads from `fd` until `wanted` has arrived at the end of what was read, or
// the time is up; returns everything read.
std::string read_until(int fd, const std::string& wanted, milliseconds timeout = kPatience);
// Writes the bytes one at a time, `gap` apart, as the PC does.
void write_paced(int fd, const std::string& bytes, std::chrono::microseconds gap);

}  // namespace testing_support

#endif
