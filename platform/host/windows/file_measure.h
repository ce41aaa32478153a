// The length of a download file before it is read, for the progress line.
#ifndef KIVRO_PLATFORM_HOST_WINDOWS_FILE_MEASURE_H
#define KIVRO_PLATFORM_HOST_WINDOWS_FILE_MEASURE_H

#include <stdint.h>

#include "platform/platform.h"

namespace host {

// Its bytes, and its lines (line feeds, and a last line without one);
// false for anything but a file on a disk, whose bytes are not there to be
// counted beforehand. The file's position is left where it was.
bool measure_file(FileHandle file, uint64_t& bytes, uint64_t& lines);

}  // namespace host

#endif
