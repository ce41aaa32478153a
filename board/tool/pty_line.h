// The board on a new pseudo-terminal. Clients open its slave; the board
// holds the master.
//
// A master with no slave open reports a hangup, so a client's leaving shows
// as the hangup and its coming as the end of it. While nobody has the slave
// open the master is not watched (it would report the hangup without end);
// an inotify watch on the slave wakes the board when somebody opens it.
#ifndef KIVRO_BOARD_TOOL_PTY_LINE_H
#define KIVRO_BOARD_TOOL_PTY_LINE_H

#include <memory>
#include <string>

#include "board/tool/line.h"

namespace board_tool {

class PtyLine : public Line {
public:
    // Makes the pseudo-terminal, sets its slave raw at the board's rate and
    // frame and, when `link` is not empty, points a symlink there at it.
    static std::unique_ptr<PtyLine> open(const board::LineFormat& frame, bool parity_odd, const std::string& link,
                                         std::string& error);
    ~PtyLine() override;

    std::string address() const override { return slave_; }
    std::vector<pollfd>& poll_set() override;
    LineChanges service(std::string& bytes) override;
    bool connected() const override { return connected_; }
    bool send(uint8_t byte) override;
    bool peer_frame(board::LineFormat& frame) override;

private:
    PtyLine() = default;
    bool hung_up() const;
    void read_all(std::string& bytes);
    bool watch_saw_open();
    void discard_stale_input();

    int master_ = -1;
    int watch_ = -1;  // inotify on the slave
    std::string slave_;
    std::string link_;
    bool connected_ = false;
    std::vector<pollfd> fds_;
};

}  // namespace board_tool

#endif
