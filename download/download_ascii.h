#ifndef KIVRO_DOWNLOAD_DOWNLOAD_ASCII_H
#define KIVRO_DOWNLOAD_DOWNLOAD_ASCII_H

#include <stdint.h>

#include "download/download_file.h"

// How long the board may stay silent while a line waits for its '>'.
const uint16_t kPromptTimeoutMs = 5000;
// How long a line waits for its '>' at most, however much the board sends
// meanwhile: noise on the line must not hold the transfer forever.
const uint16_t kPromptWaitLimitMs = 30000;

// Types the file to the board line by line at the build's pacing, waiting
// for the interpreter's '>' after each line and echoing the board. Returns
// 0 or a kDownload... result (download_file.h).
uint8_t download_ascii(char* name);

#endif
