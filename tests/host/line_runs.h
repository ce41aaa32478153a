// Short runs of the program's serial code over a host line, shared by the
// tests of ptys and of network lines: COM1 is whatever line the test names.
#pragma once

#include <stdint.h>

#include <string>

namespace line_runs {

// A PC whose COM1 is `line`, as the program's start would build it.
void use_com1(const std::string& line);

// COM1 opened at 9600 baud with the BIOS line byte `line_byte`.
void open_port(uint16_t line_byte);

// Open, handshake, close: the run's frame around the transfer. The
// handshake's result is the status.
int handshake_run(uint16_t line_byte);

// An abort handler that notes it ran in `aborted`, gives the port back
// and ends the run with 255.
extern bool aborted;
void give_back_and_end();

// The program opens COM1, sends a CR and sits in a 30 s pause; whatever
// stops it must go through the abort handler, which gives the port back.
int pause_until_stopped();

}  // namespace line_runs
