// The board's output that the receive ring had no room for: a console that
// did not take the echo in time (a terminal scrolled back or stopped, a
// pipe read slowly) while the board sent more than the ring holds. Lost
// bytes are said once, at the end of the run, so that a short log is not
// taken for all the board sent.
#ifndef KIVRO_APP_UNSHOWN_OUTPUT_H
#define KIVRO_APP_UNSHOWN_OUTPUT_H

#include <stdint.h>

// Says how many bytes could not be shown since the port was opened, if
// any; after the port is given back.
void report_unshown_output();

// `count` in decimal with a comma every three digits, into `text` (room
// for 14 characters and the terminator).
void format_count(uint32_t count, char* text);

#endif
