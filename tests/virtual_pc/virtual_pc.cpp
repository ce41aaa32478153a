/*
 * Builds a PC machine whose time and two serial lines are simulated, and gives tests free
 * functions to steer and inspect it. One file-wide record keeps the clock and the lines within
 * reach after the machine has taken them over. Calls that shape time or a line go through that
 * record and need virtual_pc_start() first; the inspect functions ask whatever machine is current.
 */
#include "tests/virtual_pc/virtual_pc.h"

#include <cassert>
#include <memory>

#include "platform/host/runtime/machine_slot.h"
#include "platform/host/runtime/process.h"
#include "tests/virtual_pc/virtual_line.h"
#include "tests/virtual_pc/virtual_time.h"

namespace host {

namespace {

struct VirtualPc {
    // Dangles once that machine is gone, hence the check for a machine in virtual_pc().
    VirtualTime* clock = nullptr;  // owned by the machine
    // Shared with the machine; COM1 is at index 0, COM2 at 1.
    std::shared_ptr<VirtualLine> lines[kSerialPorts];
};

std::unique_ptr<VirtualPc> pc;

VirtualPc& virtual_pc() {
    assert(pc && machine_if_any() != nullptr && "virtual_pc_start() first");
    return *pc;
}

int line_index(int com) {
    assert((com == 1 || com == 2) && "COM1 or COM2");
    return com - 1;
}

}  // namespace

void virtual_pc_start(const VirtualPcSetup& setup) {
    // The old machine has to go before the new clock is built: a VirtualTime makes itself the
    // event loop's clock when constructed and clears that setting when destroyed, so an old one
    // dying later would unset the new one.
    install_machine(nullptr);
    auto fresh = std::make_unique<VirtualPc>();
    auto clock = std::make_unique<VirtualTime>();
    fresh->clock = clock.get();
    fresh->lines[0] = std::make_shared<VirtualLine>(setup.com1, *clock);
    fresh->lines[1] = std::make_shared<VirtualLine>(setup.com2, *clock);
    auto machine = std::make_unique<PcMachine>(std::move(clock), fresh->lines[0], fresh->lines[1]);
    // The clock keeps bare pointers, so the lines must outlive it. When both lines have an event
    // at the same time, the one added first, COM1, fires first.
    for (int i = 0; i < kSerialPorts; ++i) fresh->clock->add_source(fresh->lines[i].get());
    install_machine(std::move(machine));
    pc = std::move(fresh);
}

void virtual_pc_stop() {
    // Machine and clock go first, while the record still keeps alive the lines the clock points
    // to.
    install_machine(nullptr);
    pc.reset();
}

uint64_t virtual_now_ns() { return virtual_pc().clock->now_ns(); }

void virtual_clock_as_host(uint64_t lateness_ns) { virtual_pc().clock->behave_as_host_clock(lateness_ns); }

uint64_t virtual_waits() { return virtual_pc().clock->waits(); }

void virtual_run_until(uint64_t time_ns) { virtual_pc().clock->run_until(time_ns); }

void virtual_hold_up(uint64_t from_ns, uint64_t length_ns) { virtual_pc().clock->hold_up(from_ns, length_ns); }

void virtual_at(uint64_t time_ns, std::function<void()> action) { virtual_pc().clock->at(time_ns, std::move(action)); }

void virtual_inject(int com, uint8_t byte, uint64_t time_ns) {
    virtual_pc().lines[line_index(com)]->inject(byte, time_ns);
}

// Goes straight to the machine's receiver, past the line and its event queue, so the clock does
// not move.
void virtual_leave_in_rbr(int com, uint8_t byte) { current_machine().receive_now(line_index(com), byte); }

void virtual_line_allowance(int com, uint64_t ns) { virtual_pc().lines[line_index(com)]->set_answer_allowance(ns); }

// Replaces the line's hold with a new one, so set it before the board talks: bytes still held
// would be dropped.
void virtual_line_latency(int com, uint64_t ns) { virtual_pc().lines[line_index(com)]->set_latency(ns); }

// Works once: with a stall of 5 ms from 2 ms, a character handed over at 3 ms moves the clock to 8
// ms, and the next one passes freely.
void virtual_line_stall_writes(int com, uint64_t from_ns, uint64_t length_ns) {
    virtual_pc().lines[line_index(com)]->stall_writes(from_ns, length_ns);
}

void virtual_line_stall_wire(int com, uint64_t from_ns, uint64_t length_ns) {
    virtual_pc().lines[line_index(com)]->stall_wire(from_ns, length_ns);
}

void virtual_line_without_wire(int com) { virtual_pc().lines[line_index(com)]->set_without_wire(); }

board::Board& virtual_board(int com) {
    board::Board* b = virtual_pc().lines[line_index(com)]->board();
    assert(b != nullptr && "no board on that line");
    return *b;
}

// The reference lasts until the next start or stop, and the log grows as the program sends.
const std::vector<board::TimedByte>& virtual_line_log(int com) {
    return virtual_pc().lines[line_index(com)]->sent();
}

const std::vector<board::TimedByte>& virtual_line_handed(int com) {
    return virtual_pc().lines[line_index(com)]->handed();
}

UartRegisters inspect_uart(int com) {
    PcMachine& m = current_machine();
    return m.uart(line_index(com)).inspect(m.timebase().now_ns());
}

PicRegisters inspect_pic() { return current_machine().pic().inspect(); }

FarPtr inspect_vector(uint8_t vector) { return current_machine().vector_get(vector); }

FarPtr bios_default_handler() { return kBiosDefaultHandler; }

FarPtr program_interrupt_entry() { return kProgramInterruptEntry; }

uint32_t unexpected_interrupts() { return current_machine().unexpected_interrupts(); }

uint32_t handled_interrupts() { return current_machine().handled_interrupts(); }

}  // namespace host
