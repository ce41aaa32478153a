// The terminal's own control sequences (the progress line's), on the
// console's path: in order with the program's text and written as it is
// (interruptible, and bounded once the program is ending), but never shown
// in a visible form as the board's control bytes are.
#ifndef KIVRO_PLATFORM_HOST_POSIX_CONSOLE_CONTROL_H
#define KIVRO_PLATFORM_HOST_POSIX_CONSOLE_CONTROL_H

#include <string>

namespace host {

// Nothing while the console is captured or has been given up.
void console_control(const std::string& bytes);

// Standard output is the board's line itself: nothing more goes to it, and
// a failure is said on standard error instead.
void console_leave_to_the_line();

// Whether the console takes more now without waiting: nothing of its own
// still queued, and room on its device.
bool console_has_room();

}  // namespace host

#endif
