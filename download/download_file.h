// The download file: its name completed, opened, and read as text.
#ifndef KIVRO_DOWNLOAD_DOWNLOAD_FILE_H
#define KIVRO_DOWNLOAD_DOWNLOAD_FILE_H

#include <stdint.h>

#include "platform/platform.h"

// Appends ".hex" to `name` when the last part of it, after the last path
// separator, has no '.'; opens it and says which file is being sent.
// Returns kNoFile, after saying so, when it cannot be opened. A completed
// name that would not fit the buffer is not cut short: it counts as a file
// that cannot be opened, under the name as given.
FileHandle open_download_file(char* name);

const int16_t kEndOfFile = -1;
const int16_t kReadFailed = -2;

// The next byte under the text rules (every carriage return dropped, Ctrl-Z
// ends the file), kEndOfFile, or kReadFailed once a read has failed, after
// saying so: the rest of the file is unknown, and what was sent is only
// part of it. Every byte taken from the file, a dropped one too, goes to
// progress_byte.
int16_t download_file_read(FileHandle file);

// Closes the file and ends the progress line.
void download_file_close(FileHandle file);

// What a download reports besides 0 (the whole file sent).
const uint8_t kDownloadNoFile = 1;       // the file could not be opened
const uint8_t kDownloadBoardSilent = 2;  // the board stopped answering
const uint8_t kDownloadReadFailed = 3;   // the file could not be read to its end

#endif
