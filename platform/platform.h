// The machine as the program sees it.
//
// Everything in app/, serial/ and download/ reaches the PC, DOS and the BIOS
// through these declarations only. Each build supplies them: platform/dos on
// the real machine, platform/host as a software PC on Linux.
#ifndef KIVRO_PLATFORM_PLATFORM_H
#define KIVRO_PLATFORM_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

// --- x86 port input and output -------------------------------------------

uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);

// --- interrupt vectors ---------------------------------------------------

// A real-mode far address, as it stands in the interrupt vector table.
struct FarPtr {
    uint16_t offset;
    uint16_t segment;
};

// The C++ body of a hardware interrupt handler. It runs with interrupts
// disabled and sends its own end of interrupt.
typedef void (*InterruptBody)();

// DOS int 21h, function 35h: the handler now on `vector`.
FarPtr vector_get(uint8_t vector);
// DOS int 21h, function 25h: put `handler` on `vector`.
void vector_set(uint8_t vector, FarPtr handler);
// The address of the hardware interrupt entry that saves every register,
// selects the program's data, runs `body` and returns with an interrupt
// return. There is one such entry; a second call replaces its body.
FarPtr interrupt_entry(InterruptBody body);

// --- BIOS ----------------------------------------------------------------

// BIOS int 14h, function 0: initialise serial port `port_index` (0 = first)
// with the parameter byte `params`. The returned status is of no use to us.
void bios_serial_init(uint16_t port_index, uint8_t params);

// --- time ----------------------------------------------------------------

// Blocks for at least `ms` milliseconds; received bytes keep landing in the
// ring meanwhile.
void delay_ms(uint16_t ms);

// The wait for a board's answer to what was just sent. On the PC it is
// delay_ms(ms): the UART hands each byte over within a character time. Where
// the line holds bytes back on their way (a USB adapter's latency timer, a
// terminal server, a network) the host waits that much longer, ending early
// once `prompt` has come in and the line has gone quiet; never sooner than
// `ms`.
void delay_for_answer(uint16_t ms, uint8_t prompt);

// How much longer than on the PC the line may hold a board's bytes back
// on their way, in ms: the allowance delay_for_answer adds, for a silence
// within an answer that has begun. 0 on the PC, where the UART hands each
// byte over within a character time.
uint16_t answer_allowance_ms();

// --- console (standard output) -------------------------------------------

// Unbuffered to a character device, written in 512-byte blocks to a file;
// what is pending is written by platform_exit.
void console_write(const char* data, uint16_t length);
void console_text(const char* text);  // a NUL-terminated string
void console_char(char c);
void console_flush();

// --- files ---------------------------------------------------------------

// The raw bytes of a file; text rules are the caller's business.
typedef int16_t FileHandle;
const FileHandle kNoFile = -1;

FileHandle file_open_read(const char* name);  // kNoFile when it fails
// Reads up to `size` bytes: the count read, 0 at the end, -1 on an error.
int16_t file_read(FileHandle handle, uint8_t* buffer, uint16_t size);
void file_close(FileHandle handle);

// --- file names ----------------------------------------------------------

// Whether `c` ends the directory (or drive) part of a file name: '/' on the
// host; '\\', '/' and ':' on DOS.
bool is_path_separator(char c);

// Whether an argument that starts with '/' names a file rather than an
// option: on the host, when what comes before its last '/' is an existing
// directory other than the root (/home/me/blink.hex, but /b=2400 and /a
// stay options); never on DOS, where '/' starts an option as '-' does.
bool argument_is_file_name(const char* argument);

// --- progress ------------------------------------------------------------

// How far a download has got, for a console that can keep a row apart to
// show it (the host's terminal); the DOS console cannot, and there these do
// nothing. A download names its file and what the line counts once the
// file is open; the file's reader reports each byte it takes, carriage
// returns and all; closing the file ends the line.
const uint8_t kProgressBytes = 0;  // Intel HEX: the file's bytes
const uint8_t kProgressLines = 1;  // ASCII: its lines
void progress_begin(FileHandle file, const char* name, uint8_t unit);
void progress_byte(uint8_t byte);
void progress_end();

// --- the command line ----------------------------------------------------

// A DOS command line holds at most 127 characters, so no argument is longer:
// a buffer for an argument, or for a name taken from one, has room for that
// many and the terminator.
const uint16_t kNameBufferSize = 128;

// --- the process ---------------------------------------------------------

// Writes what is pending on the console and ends the program.
[[noreturn]] void platform_exit(uint8_t status);

// `handler` runs once, in the program's own flow (never inside the interrupt
// handler), at the next delay or port access (on the host also console
// write) after the user interrupts the program (Ctrl-C, Ctrl-Break or, on
// the host, a termination signal or a lost line). It is removed before it
// runs. It must not return: it gives the machine back and calls
// platform_exit. Null removes it; without a handler an interruption ends the
// program with status 255.
typedef void (*AbortHandler)();
void platform_on_abort(AbortHandler handler);

// Within the handler: whether what stopped the program is the loss of its
// serial line (a board's end gone, a connection reset) rather than the
// user's interruption. On DOS it is always the user.
bool platform_line_lost();

#endif
