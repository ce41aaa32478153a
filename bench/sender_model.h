// The ideal run of a paced sender: what its pauses, the line's character
// time and the board's answers make unavoidable, with no time lost
// anywhere else.
//
// A sender is a script of steps: send a byte, pause, or wait for the
// board's '>'. A send held to the line goes through the UART's two stages:
// it waits until THRE (a bit time after the shift register took the
// character before), and the character goes out as soon as the shift
// register is free; one that is not held (a program writing to a pty,
// which no UART paces) goes at once. The board takes each byte when it is
// written to the pty (the software PC hands a byte to its tty as the shift
// register takes it), and answers as kivro-board does: after its answer
// delay, one character time per byte on its own line, an echo for each
// typed character and "\r\n>" for a carriage return, and from the loader
// "\r\n*" for a handshake's carriage return and the end record. A line
// with a latency passes the board's bytes on as a USB adapter does
// (board/adapter_hold.h); they enter the UART a character after they reach
// the host, and a character apart. A handshake waits its window, and past
// it, until its answer's prompt has come and the line has been quiet for
// two characters.
#ifndef KIVRO_BENCH_SENDER_MODEL_H
#define KIVRO_BENCH_SENDER_MODEL_H

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct Step {
    enum Kind { send, pause, await_prompt, await_answer } kind;
    uint8_t byte;
    double ms;               // for a pause; for an answer's wait, its window
    bool prompted = false;   // a send the board answers with "\r\n" and its prompt
};

struct LineModel {
    double character_ms = 0;    // one character on the line
    double bit_ms = 0;          // one bit
    bool held_to_line = true;   // sends wait for the previous character
    bool basic_board = false;   // the board echoes and prompts with '>'
    double answer_ms = 0;       // the board's answer delay, slowness included
    double latency_ms = 0;      // the line's adapter latency timer, 0: none
};

struct IdealRun {
    std::string bytes;          // as the board receives them
    std::vector<double> at_ms;  // when each of them is written
    double total_ms = 0;
};

IdealRun ideal_run(const std::vector<Step>& script, const LineModel& line);

// Scripts.
void add_send(std::vector<Step>& script, uint8_t byte);
void add_pause(std::vector<Step>& script, double ms);

// The handshake: CR, the wait for the answer, the look at it, 10 ms more.
void add_handshake(std::vector<Step>& script, double wait_ms);

// kivro's Intel HEX download: 'l', CR, then the file with 1 ms after each
// byte and its line feeds left out, and 5 ms at the end.
void add_hex_download(std::vector<Step>& script, const std::string& file);

struct AsciiPauses {
    double per_byte, after_line_feed, after_prompt, at_end;
};
// kivro's ASCII download: each line's bytes and LF, CR, the wait for '>'.
void add_ascii_download(std::vector<Step>& script, const std::string& file, const AsciiPauses& pauses);

// The peer's paced send as it behaves: every byte followed by its character
// delay, a line feed sent as CR LF unless `keep_line_feeds`, and the line
// delay after each line feed.
void add_peer_send(std::vector<Step>& script, const std::string& file, double character_ms, double line_ms,
                   bool keep_line_feeds);

}  // namespace bench

#endif
