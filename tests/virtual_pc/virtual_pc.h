// The software PC on a virtual clock, for in-process tests of the program's
// serial code. Link kivro_virtual_pc.
//
// A virtual PC is a fresh machine, as a BIOS leaves it: every interrupt
// vector on the BIOS's dummy handler (bios_default_handler()), the 8259's
// mask 0xB8 (both serial IRQs masked), nothing in service, both UARTs idle
// at divisor 12 with LCR 0x03, IER and MCR 0. Each serial line leads to a
// simulated board (board/board.h), or to nothing (a silent line that only
// logs what is sent to it). Port 0x3F8 is COM1 (IRQ 4, vector 0x0C),
// 0x2F8 is COM2 (IRQ 3, vector 0x0B).
//
// Time: starts at 0 ns and moves only with the program. Each port access
// (port_in, port_out, also those inside the BIOS call and the interrupt
// handler) costs 1 us; delay_ms(n) moves it n ms; an LSR read while THRE is
// clear first moves it to when THRE sets. The transmitter has the 8250's two
// stages: a character written to THR goes into the shift register at once
// when that is idle, else when the character before has ended; it reaches
// the board one character time of the programmed frame after that; THRE
// sets one bit time after the shift register has taken it. The board's
// answers reach the host at the times the board gives and take the path a
// real line's bytes take (virtual_line.h): read by the event loop in the
// program's waits, queued, and into RBR one character time apart at least.
// The waits are the host's event loop (posix/event_loop.cpp) on this clock
// (virtual_time.h), which jumps where the loop would sleep. Whenever a byte
// enters RBR (or any UART indication rises) with its interrupt enabled,
// OUT2 on, the IRQ unmasked and not in service, the handler on the vector
// runs at once, to completion, inside the call that moved time on. Everything is single-threaded and deterministic: no test
// waits in real time.
//
// Ending the program: run it under host::run_in_process (process.h), which
// also runs the exit hooks. host::request_abort (for instance from
// virtual_at) acts at the program's next port access or delay, as Ctrl-C
// would.
//
// Typical use:
//     board::Config loader;                      // '*' prompt, 9600 8N1
//     host::virtual_pc_start({loader, std::nullopt});
//     ... run the code under test ...
//     EXPECT_EQ(host::inspect_uart(1).mcr, 0);
//     EXPECT_EQ(host::virtual_board(1).received().size(), 1u);
#ifndef KIVRO_TESTS_VIRTUAL_PC_VIRTUAL_PC_H
#define KIVRO_TESTS_VIRTUAL_PC_VIRTUAL_PC_H

#include <stdint.h>

#include <functional>
#include <optional>
#include <vector>

#include "board/board.h"
#include "platform/host/pc/pic_8259.h"
#include "platform/host/pc/uart_8250.h"
#include "platform/host/pc/vector_table.h"  // FarPtr ==, != and << for tests
#include "platform/platform.h"

namespace host {

// What is at the far end of each line: a board with this configuration, or
// nothing (std::nullopt). The board's frame should match what the program
// sets up; the model does not garble characters when they differ.
struct VirtualPcSetup {
    std::optional<board::Config> com1;
    std::optional<board::Config> com2;
};

// A fresh virtual PC in place of whatever PC was there (its lines are
// given back first). Call at the start of each test: that is the reset.
void virtual_pc_start(const VirtualPcSetup& setup = {});
// Removes it: the next platform call would build a PC on the host's real
// lines, so tests normally just start a fresh one instead.
void virtual_pc_stop();

// --- the virtual clock (only with a virtual PC) ---------------------------

uint64_t virtual_now_ns();
// Moves the clock to `time_ns` without the program, as a wait of the event
// loop: what reaches the host meanwhile is served, and interrupts run.
void virtual_run_until(uint64_t time_ns);
// Runs `action` when the clock reaches `time_ns` (after what else is due
// then), inside whatever program call moves the clock past it.
void virtual_at(uint64_t time_ns, std::function<void()> action);
// The host's program is held up (stopped, starved of CPU) for `length_ns`
// from `from_ns`: nothing happens meanwhile, and what fell due in it
// happens when it ends, in order, as in a process that runs again.
void virtual_hold_up(uint64_t from_ns, uint64_t length_ns);
// Has `byte` reach the host from COM`com`'s line at `time_ns`, as if its
// stop bit had just come in: it takes the path of every received byte (the
// line's reader in the event loop, the PC's receive queue, the receiver's
// pace), so it enters RBR then, or a character time after the byte before
// it. Lost while the line is not open.
void virtual_inject(int com, uint8_t byte, uint64_t time_ns);
// Leaves `byte` in COM`com`'s RBR now, unread, as a PC may be found: what
// came in before the program (overrun if one is there already).
void virtual_leave_in_rbr(int com, uint8_t byte);

// The PC takes the virtual clock for the host's from now on, as a test of
// the real clock's ways: every wait ends `lateness_ns` late. How many waits
// the program has made (any clock).
void virtual_clock_as_host(uint64_t lateness_ns);
uint64_t virtual_waits();

// --- the lines (only with a virtual PC) -----------------------------------

// Has COM`com`'s line ask for `ns` more for a board's answer than the
// handshake's window, as a host line that holds bytes back does (a USB
// adapter, a network). None at the start.
void virtual_line_allowance(int com, uint64_t ns);
// Has COM`com`'s line pass the board's bytes on as a USB adapter does:
// held until `ns` has passed since the first byte held, or until 62 are
// held (board/adapter_hold.h). None at the start.
void virtual_line_latency(int com, uint64_t ns);

// The first character the PC hands COM`com`'s line from `from_ns` on waits
// `length_ns` in the host's write for room (a pty whose reader stopped
// reading for a while).
void virtual_line_stall_writes(int com, uint64_t from_ns, uint64_t length_ns);
// COM`com`'s wire drains nothing from `from_ns` for `length_ns`: the host
// holds a character for it meanwhile (a device that stops taking data).
void virtual_line_stall_wire(int com, uint64_t from_ns, uint64_t length_ns);

// Makes COM`com`'s line one without a wire, as a pty or a socket is
// (virtual_line.h): the board hears each character as it starts, and the
// PC's receiver adds the time the wire would have taken.
void virtual_line_without_wire(int com);

// The board on COM`com`; only when one was attached.
board::Board& virtual_board(int com);
// Every character the UART of COM`com` put on the line, with the time its
// stop bit ended (also for a silent line).
const std::vector<board::TimedByte>& virtual_line_log(int com);
// The same characters with the time the PC handed each to the line: where
// the host runs late, the time a pty's or a socket's far end gets it.
const std::vector<board::TimedByte>& virtual_line_handed(int com);

// --- the devices, without side effects (any PC) -----------------------------

// Every register of COM`com` as a read would show it now (IIR and LSR
// included, nothing cleared), with the divisor latch and the THR last
// written.
UartRegisters inspect_uart(int com);
// The 8259's mask, requests and in-service registers.
PicRegisters inspect_pic();
FarPtr inspect_vector(uint8_t vector);
// Where every vector starts: F000:FF53.
FarPtr bios_default_handler();
// The address interrupt_entry() gives out for the program's handler.
FarPtr program_interrupt_entry();
// Interrupts that reached a vector not holding the program's entry. The
// default handler ends them with a non-specific EOI and counts them.
uint32_t unexpected_interrupts();
// Times the program's handler was entered.
uint32_t handled_interrupts();

}  // namespace host

#endif
