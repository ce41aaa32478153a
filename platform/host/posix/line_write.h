// Writing a byte to a host line's descriptor, which is nonblocking: a tty
// or a TCP socket.
#ifndef KIVRO_PLATFORM_HOST_POSIX_LINE_WRITE_H
#define KIVRO_PLATFORM_HOST_POSIX_LINE_WRITE_H

#include <stdint.h>

#include <string>

#include "platform/host/runtime/loop_wait.h"

namespace host {

const int kNothingWritten = -1;    // the write took nothing and gave no error
const int kOutputStalled = -2;     // no room for a whole second

// Writes `byte`, waiting for room in the event loop while the far end holds
// the line (`waited` says whether it did). Returns 0, or why it could not:
// an errno value, kNothingWritten, kOutputStalled or kWriteInterrupted.
int write_line_byte(int fd, uint8_t byte, bool socket, bool& waited);

// The words for a failure of write_line_byte.
std::string write_failure(int failure);

}  // namespace host

#endif
