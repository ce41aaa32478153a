/*
 * Pauses a downloading program by signals from inside its run's output callback, and afterwards
 * measures in the board's log how thickly the bytes came after the longest gap.
 */
#include "support/resume_burst.h"

#include <signal.h>

#include <thread>
#include <vector>

#include "support/board_process.h"

namespace testing_support {

std::function<bool(const std::string& so_far, int pid)> stop_in_download(std::chrono::milliseconds after,
                                                                         std::chrono::milliseconds stopped) {
    return [after, stopped](const std::string& so_far, int pid) {
        if (so_far.find("Downloading file") == std::string::npos) return false;
        // Both sleeps hold up run_program's loop, so it reads no output and checks no deadline
        // until SIGCONT is sent.
        std::this_thread::sleep_for(after);
        kill(pid, SIGSTOP);
        std::this_thread::sleep_for(stopped);
        kill(pid, SIGCONT);
        return true;
    };
}

ResumeBurst resume_burst(const std::string& log_path, int baud) {
    const int64_t character_ns = 10 * 1000000000LL / baud;
    const int64_t window_ns = 10 * character_ns;
    const int64_t board_late_ns = 50000000;
    std::vector<ReceivedByte> log = parse_board_log(read_file(log_path));
    ResumeBurst burst;
    size_t resumed = 0;
    for (size_t i = 1; i < log.size(); ++i) {
        int64_t gap = log[i].time_ns - log[i - 1].time_ns;
        if (gap > burst.silence_ns) {
            burst.silence_ns = gap;
            resumed = i;
        }
    }
    for (size_t i = resumed; i < log.size() && log[i].time_ns - log[resumed].time_ns < window_ns; ++i) ++burst.bytes;
    // At 9600 baud a character takes 1041666 ns and the window 10416660 ns; (10416660 + 50000000)
    // / 1041666 gives 58, and 4 more make 62.
    burst.most_at_pace = static_cast<size_t>((window_ns + board_late_ns) / character_ns + 4);
    return burst;
}

}  // namespace testing_support
