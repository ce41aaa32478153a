// A terminal for a sender's standard output: a pty of a given size, whose
// every byte is read as it comes (as a terminal window would) and kept in a
// file.
#ifndef KIVRO_BENCH_TERMINAL_OUTPUT_H
#define KIVRO_BENCH_TERMINAL_OUTPUT_H

#include <string>
#include <thread>

namespace bench {

class TerminalOutput {
public:
    TerminalOutput(const std::string& path, int rows, int columns);
    ~TerminalOutput();
    TerminalOutput(const TerminalOutput&) = delete;
    TerminalOutput& operator=(const TerminalOutput&) = delete;

    // The child's end, -1 when the pty could not be made.
    int terminal() const { return slave_; }
    // Once the child has started: lets go of our copy of its end, so that
    // the reading ends when the child's does.
    void child_started();
    // Waits until everything the child wrote has been read and kept.
    void finish();

private:
    void read_all();

    int master_ = -1;
    int slave_ = -1;
    int file_ = -1;
    std::thread reader_;
};

}  // namespace bench

#endif
