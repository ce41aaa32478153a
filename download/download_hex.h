#ifndef KIVRO_DOWNLOAD_DOWNLOAD_HEX_H
#define KIVRO_DOWNLOAD_DOWNLOAD_HEX_H

#include <stdint.h>

#include "download/download_file.h"

// Sends the start command and then the Intel HEX file without its line
// ends, one byte a millisecond, echoing the board. Returns 0 when the whole
// file was sent, kDownloadNoFile or kDownloadReadFailed (download_file.h).
uint8_t download_hex(char* name);

#endif
