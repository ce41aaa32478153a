// Standard output's writes, done on a thread of their own: a console paused
// by a selection, or a pipe that nobody reads, then holds that thread and
// not the program's, which waits for it in a wait that Ctrl-C, Ctrl-Break
// and the console closing end. Once the program is ending on an
// interruption, the console gets a short time to take what is left and is
// given up when it takes nothing.
//
// What runs there is console output alone (the program's text, the progress
// row's drawing), in the order it was handed over; it never touches the
// software PC or anything else of the program's thread.
#ifndef KIVRO_PLATFORM_HOST_WINDOWS_CONSOLE_WRITER_H
#define KIVRO_PLATFORM_HOST_WINDOWS_CONSOLE_WRITER_H

#include <stddef.h>

#include <functional>
#include <string>

namespace host {

using ConsoleJob = std::function<void()>;

// Hands `job` to the writer thread, behind what it has already; nothing
// once the console has been given up.
void console_writer_post(ConsoleJob job);

// Until everything handed over has run: true when it has. False when the
// program is to go on without that: an interruption came first (what is
// left still runs, behind the next call's wait), or the program is ending
// and the console took nothing for 200 ms (1 s in all) and is given up.
bool console_writer_wait();

// Both: `job` handed over and waited for.
bool console_writer_run(ConsoleJob job);

// Whether the writer has nothing left to do now.
bool console_writer_idle();

// On the writer thread: `text` to standard output, all of it (each part
// that goes out counts as the console taking something), until it will not
// take more; then nothing more is written.
void console_writer_out(const char* text, size_t length);

// On the writer thread: the program's own text, through what the progress
// row puts in its way while it is drawn with the console's calls.
void console_writer_text(const std::string& text);

// On the writer thread: what the program's text goes through from now on;
// none (empty) for standard output itself.
void console_writer_divert(std::function<void(const std::string&)> through);

}  // namespace host

#endif
