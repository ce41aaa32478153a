// The download file: its name completed, opened, and read as text.
#ifndef KIVRO_DOWNLOAD_DOWNLOAD_FILE_H
#define KIVRO_DOWNLOAD_DOWNLOAD_FILE_H

#include <stdint.h>

#include "platform/platform.h"

// Appends ".hex" to `name` when it has no '.' anywhere, opens it and says
// which file is being sent. Returns kNoFile, after saying so, when it cannot
// be opened. A completed name that would not fit the buffer is not cut
// short: it counts as a file that cannot be opened, under the name as given.
FileHandle open_download_file(char* name);

const int16_t kEndOfFile = -1;

// The next byte under the text rules (every carriage return dropped, Ctrl-Z
// ends the file, a read error too), or kEndOfFile.
int16_t download_file_read(FileHandle file);

void download_file_close(FileHandle file);

#endif
