// Standard input, output and error, made sure to be open before the program
// opens anything: a descriptor left closed by whoever started us would be
// taken by the next open, and a serial line that became standard output
// would have the console's text typed into the board.
#include <fcntl.h>
#include <unistd.h>

#include "platform/host/runtime/process.h"

namespace host {

void open_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) continue;
        // The lowest free descriptor is the one just found closed.
        int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != fd) {
            // Without a stand-in the line could become standard output, and
            // there is nobody to tell.
            _exit(255);
        }
    }
}

}  // namespace host
