// Reading a board's answer out of the ring up to its prompt, without a
// clock of our own: the pauses taken and the line's time for the bytes
// taken say how long it has gone on.
#ifndef KIVRO_SERIAL_ANSWER_READER_H
#define KIVRO_SERIAL_ANSWER_READER_H

#include <stdint.h>

struct AnswerBounds {
    uint8_t prompt;
    uint16_t quiet_ms;      // this long with nothing in the ring ends the answer
    uint32_t limit_us;      // the answer goes on this long at most
    uint32_t character_us;  // the line's time for one byte; 0: count the pauses only
};

// Takes and prints bytes up to and including the prompt; what follows it
// stays in the ring. Returns 1 at the prompt; 0 once the ring has stayed
// empty for quiet_ms, or the answer has gone on for limit_us without it.
// The answer's length is the longer of the pauses waited for it and the
// line's time for what was taken (a program slower than the line never
// finds the ring empty, yet the bytes took their time to come), so it is
// never cut before limit_us and passes it by little. `last` is the last
// byte taken, 0 when none was.
uint8_t read_answer(const AnswerBounds& bounds, uint8_t& last);

#endif
