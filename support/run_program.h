// Runs a built program as a child process and collects what it writes to
// standard output, to a pipe (as when redirected) or to a terminal.
#ifndef KIVRO_SUPPORT_RUN_PROGRAM_H
#define KIVRO_SUPPORT_RUN_PROGRAM_H

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// A terminal of its own; with own_terminal, also its controlling terminal
// (what /dev/tty opens), in a session of its own.
enum class Output { pipe, terminal, own_terminal };

struct ProgramRun {
    std::string path;
    std::vector<std::string> args;
    Output output = Output::pipe;
    std::vector<std::string> env;  // extra NAME=VALUE entries
    std::string directory;         // working directory, empty: the test's own
    std::chrono::milliseconds timeout{20000};
    // Called with the output so far each time more arrives; returning true
    // once stops calling it. Lets a test act in the middle of a run, such as
    // signal the program once it shows that it has got that far.
    std::function<bool(const std::string& so_far, int pid)> on_output;
};

struct ProgramResult {
    int status = -1;       // the exit status, or -1 when killed
    int signal = 0;        // the signal that ended it, if one did
    bool timed_out = false;
    std::string output;
};

ProgramResult run_program(const ProgramRun& run);

// The first executable called `name` on PATH, or "".
std::string find_on_path(const std::string& name);

}  // namespace testing_support

#endif
