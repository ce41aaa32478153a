#ifndef KIVRO_APP_RUN_DOWNLOAD_H
#define KIVRO_APP_RUN_DOWNLOAD_H

#include <stdint.h>

// Opens the link, checks the board, sends file_name in the chosen mode,
// checks the board again and returns the exit status. The port is closed
// again on every way out.
uint8_t run_download();

#endif
