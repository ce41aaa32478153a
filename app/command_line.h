// Reading the command line into link_settings and the file name.
#ifndef KIVRO_APP_COMMAND_LINE_H
#define KIVRO_APP_COMMAND_LINE_H

#include <stdint.h>

// Fills link_settings and `name` (kNameBufferSize bytes) from the arguments
// and prints the settings summary. Returns 0 when the command line is
// accepted, 1 when it is rejected; the caller then shows the usage block.
uint8_t parse_command_line(int argc, char** argv, char* name);

// The option value: decimal digits from the token's third character on,
// after white space and an optional sign, accumulated in 32 bits; the low
// 16 bits read as a signed number.
int16_t option_value(const char* token);

// The first token of `argument` delimited by '-' and '/', copied into
// `token` (room for kNameBufferSize bytes). Returns 0 when there is none.
uint8_t split_option_token(const char* argument, char* token);

#endif
