// Where the console's bytes finally go; each build supplies these two.
#ifndef KIVRO_PLATFORM_COMMON_CONSOLE_SINK_H
#define KIVRO_PLATFORM_COMMON_CONSOLE_SINK_H

#include <stdint.h>

// True when standard output is a character device (a terminal) rather
// than a file or a pipe.
bool console_sink_is_device();

// Writes all of `data` to standard output.
void console_sink_write(const char* data, uint16_t length);

#endif
