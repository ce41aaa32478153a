#include "bench/board_session.h"

#include <sched.h>
#include <unistd.h>

namespace bench {

namespace {

// Above ordinary work, far below the kernel's own real-time threads.
const int kBoardPriority = 10;

std::vector<std::string> board_args(const BoardSetup& setup, const std::string& link, const std::string& log) {
    std::vector<std::string> args = {"--once", "--log", log, "--baud", std::to_string(setup.baud)};
    if (setup.device.empty()) args.insert(args.end(), {"--pty", "--link", link});
    else args.insert(args.end(), {"--device", setup.device});
    if (setup.basic) args.push_back("--basic");
    if (!setup.slow.empty()) args.insert(args.end(), {"--slow", setup.slow});
    if (!setup.line_latency.empty()) args.insert(args.end(), {"--line-latency", setup.line_latency});
    return args;
}

}  // namespace

BoardSession::BoardSession(const BoardSetup& setup, const std::string& folder)
    : link_(folder + "/line"),
      on_device_(!setup.device.empty()),
      log_(folder + "/board.log"),
      board_(setup.program, board_args(setup, link_, log_), folder + "/board.err") {
    if (board_.pid() < 0) return;
    // Raised once its line is ready: nothing arrives before that.
    sched_param priority = {};
    priority.sched_priority = kBoardPriority;
    realtime_ = sched_setscheduler(board_.pid(), SCHED_FIFO, &priority) == 0;
}

// A device has no client to leave: the board is told to end.
bool BoardSession::finish(std::vector<Arrival>& arrivals) {
    int status = on_device_ ? board_.stop() : board_.wait_exit();
    if (status != 0 || access(log_.c_str(), R_OK) != 0) return false;
    arrivals = testing_support::parse_board_log(testing_support::read_file(log_));
    return true;
}

}  // namespace bench
