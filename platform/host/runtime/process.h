// The host process around the program: how it ends, and how an interruption
// reaches the program's abort handler.
//
// The rule for every frame on the program's thread: the program ends in
// platform_exit, from any platform call (a port access, a delay, an abort
// point), and under run_in_process platform_exit returns by a long jump
// that unwinds nothing. So no object with a destructor (a string, a lock,
// a container) may be alive in any frame between a platform call that can
// end the program and run_in_process: put such objects in a scope of their
// own that closes before the call, and keep what must outlive it (a
// message to print) in plain storage. The program's own code (no heap, no
// C++ library) keeps to this by construction; the host's code must keep
// to it where it calls back into the program or may end it.
#ifndef KIVRO_PLATFORM_HOST_RUNTIME_PROCESS_H
#define KIVRO_PLATFORM_HOST_RUNTIME_PROCESS_H

#include <functional>
#include <string>

namespace host {

// On the program's thread (a line found lost in one of its waits): the
// program is to stop at its next abort point. `message` (one line, no line
// end) is printed first, and the abort handler finds platform_line_lost()
// true.
void request_abort(const std::string& message);

// Called at the program's safe points (delays, port accesses, console
// writes) on the program's own thread: runs the abort handler if an abort
// is pending.
void abort_point();

// The user interrupted the program (Ctrl-C, a termination signal, a hang-
// up): the program stops at its next abort point, and a wait it is in ends
// at once. Safe in a signal handler and from any thread.
void request_interruption();

// True while an abort is pending and has not been handled.
bool abort_pending();

// Prints the one-line message (the progress line taken down first) and ends
// the program with status 1: a line that cannot be had.
[[noreturn]] void fail_run(const char* message);

// Runs before the process ends, on every way out, newest first: puts
// devices and terminals back as they were.
void at_exit(std::function<void()> restore);

// Runs `program` in this process, for tests: platform_exit returns here
// with its status instead of ending the process. Exit hooks still run.
int run_in_process(const std::function<int()>& program);

// Supplied by the host OS's layer, and called once at start, in this order:
//  - standard input, output and error are made sure to be open, so that
//    nothing the program opens later can take their place;
//  - what interrupts the program there (Ctrl-C, termination, hang-up and
//    the like) calls request_interruption().
void open_standard_descriptors();
void install_signal_handlers();
// Supplied by the host OS's layer with its event loop: the program's
// current wait, or its next one, ends at once. Safe in a signal handler
// and from any thread.
void wake_program();

// Supplied by the host OS's layer with the console:
// Whether what the console was last given ends a line (true before
// anything was written). Pending output is flushed first by the caller.
bool console_at_line_start();
// Says a one-line failure (no line end) where the user sees it: on the
// console, or on standard error where the console is the board's own line.
void console_failure(const char* message);
// Writes what the console still holds after the last flush (the start of a
// character a terminal is still to see the end of, output a stalled
// console has not taken yet). Called as the program ends.
void console_finish();

}  // namespace host

#endif
