// A stop of the sender in the middle of a download (SIGSTOP, then SIGCONT,
// as Ctrl-Z and fg do), and what the board's log shows after the longest
// silence in it: how long the silence was, and how many bytes came within
// ten character times after it.
#ifndef KIVRO_SUPPORT_RESUME_BURST_H
#define KIVRO_SUPPORT_RESUME_BURST_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace testing_support {

// A run's on_output: once "Downloading file" shows, waits `after`, then
// stops the program for `stopped`.
std::function<bool(const std::string& so_far, int pid)> stop_in_download(std::chrono::milliseconds after,
                                                                         std::chrono::milliseconds stopped);

struct ResumeBurst {
    int64_t silence_ns = 0;
    size_t bytes = 0;         // from the first byte after the silence, within ten character times
    size_t most_at_pace = 0;  // what a sender at the line's pace brings in that time
};

// From the board's --log report at `log_path`, for a line at `baud`
// (10-bit characters). A sender at the line's pace brings what the line
// carries in the window and in 50 ms more, and a few: a board that reads
// late on a loaded machine takes several at once, but no more than were
// sent meanwhile.
ResumeBurst resume_burst(const std::string& log_path, int baud);

}  // namespace testing_support

#endif
