// One kivro-board for one run: a fresh pty with a link in the run's folder,
// --once so that it ends when the sender lets go of the line (or a device
// it is given, ended once the run is over), and its log of every byte
// received with its arrival time.
//
// The board is the instrument: it runs at a real-time priority where the
// system allows it, so that other work on the machine does not delay its
// reads (a late read stamps a byte late and shows as a gap the sender never
// made). The senders run as users run them.
#ifndef KIVRO_BENCH_BOARD_SESSION_H
#define KIVRO_BENCH_BOARD_SESSION_H

#include <string>
#include <vector>

#include "support/board_process.h"

namespace bench {

struct BoardSetup {
    std::string program;   // kivro-board
    bool basic = false;
    int baud = 9600;
    std::string slow;      // --slow TIME, or empty
    std::string line_latency;  // --line-latency TIME, or empty
    std::string device;    // --device PATH; empty: a pty of its own
};

// A byte as the board's log has it, stamped on the board's clock.
using Arrival = testing_support::ReceivedByte;

class BoardSession {
public:
    // Starts the board; ok() tells whether its line is ready.
    BoardSession(const BoardSetup& setup, const std::string& folder);

    bool ok() const { return !board_.address().empty(); }
    bool realtime() const { return realtime_; }
    const std::string& link() const { return link_; }
    // Waits for the board to end after its client has gone, then reads its
    // log; false when either fails.
    bool finish(std::vector<Arrival>& arrivals);

private:
    std::string link_;
    bool on_device_;
    std::string log_;
    testing_support::BoardProcess board_;
    bool realtime_ = false;
};

}  // namespace bench

#endif
