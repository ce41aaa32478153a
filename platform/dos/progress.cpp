// The DOS console is one scrolling screen with no row to keep apart: no
// progress line.
#include "platform/platform.h"

void progress_begin(FileHandle, const char*, uint8_t) {}

void progress_byte(uint8_t) {}

void progress_end() {}
