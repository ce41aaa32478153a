#include "app/run_download.h"

// The link and the transfer are not there yet: an accepted command line ends
// after its summary.
uint8_t run_download() { return 0; }
