// A kivro-board process at the far end of a new pseudo-terminal.
#ifndef KIVRO_TESTS_SOAK_BOARD_PROCESS_H
#define KIVRO_TESTS_SOAK_BOARD_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace soak {

struct BoardProcess {
    pid_t pid = -1;
    std::string link;    // the symbolic link to the pty's slave
    std::string report;  // --hex-out or --program-out
    std::string errors;  // its standard error
};

// Starts `program` with `options` (the line and report options are added
// here) and waits until its line is ready. False, with the board stopped,
// when it is not ready within a few seconds.
bool start_board(const std::string& program, const std::vector<std::string>& options, bool basic,
                 const std::string& directory, BoardProcess& board);

// Asks the board to end (SIGTERM) and waits for it; kills it when it does
// not end in time. Returns its exit status, or -1 when it had to be killed
// or was killed before.
int stop_board(BoardProcess& board);

// Kills the board at once: the line is lost.
void kill_board(BoardProcess& board);

}  // namespace soak

#endif
