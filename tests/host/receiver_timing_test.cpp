// When the board's bytes enter the UART's receiver on the virtual clock, over
// a wire and over a line without one (a pty, a socket), from a board at the
// line's rate and from one that floods it at twelve times that.
#include <gtest/gtest.h>

#include <vector>

#include "platform/host/runtime/machine_slot.h"
#include "tests/virtual_pc/virtual_pc.h"
#include "platform/platform.h"

namespace {

const uint16_t kCom1 = 0x3F8;
const uint64_t kChar9600 = 1041667;   // 10 bits at 115200 / 12
const uint64_t kChar115200 = 86806;   // 10 bits at 115200 baud
const uint64_t kAnswerDelay = 200000;  // the board's, from the end of the CR

std::vector<uint64_t> rbr_times;

void record_handler() {
    while (port_in(kCom1 + 5) & 0x01) {
        port_in(kCom1);
        rbr_times.push_back(host::virtual_now_ns() - 2000);  // less the two accesses
    }
    port_out(0x20, 0x20);
}

struct ReceiveCase {
    const char* what;
    bool wire;
    uint32_t board_baud;
    // When each of the answer's "\r\n*" enters RBR, from the end of the CR.
    std::vector<uint64_t> expected;
};

TEST(ReceiverTiming, OneCharacterTimeAfterItStartedAndOneAfterTheOneBefore) {
    const uint64_t c = kChar9600, b = kChar115200;
    const std::vector<ReceiveCase> cases = {
        {"wire, board at the line's rate: as the board sends", true, 9600,
         {kAnswerDelay + c, kAnswerDelay + 2 * c, kAnswerDelay + 3 * c}},
        // The board hears the CR as it starts and sends as soon as it has a
        // byte; the receiver takes the character time the wire would have.
        {"no wire, board at the line's rate: the same", false, 9600,
         {kAnswerDelay + c, kAnswerDelay + 2 * c, kAnswerDelay + 3 * c}},
        {"wire, a board twelve times faster: one a character time", true, 115200,
         {kAnswerDelay + b, kAnswerDelay + b + c, kAnswerDelay + b + 2 * c}},
        {"no wire, a board twelve times faster: one a character time", false, 115200,
         {kAnswerDelay + b, kAnswerDelay + b + c, kAnswerDelay + b + 2 * c}},
    };
    for (const ReceiveCase& rc : cases) {
        board::Config board;
        board.frame.baud = rc.board_baud;
        host::virtual_pc_start({board, std::nullopt});
        if (!rc.wire) host::virtual_line_without_wire(1);
        rbr_times.clear();
        vector_set(0x0C, interrupt_entry(record_handler));
        port_out(kCom1 + 1, 0x01);
        port_out(kCom1 + 4, 0x08);
        port_out(0x21, static_cast<uint8_t>(host::kPicBiosMask & ~0x10));
        port_out(kCom1, '\r');
        host::virtual_run_until(host::virtual_now_ns() + 10 * c);
        ASSERT_EQ(host::virtual_line_log(1).size(), 1u) << rc.what;
        uint64_t cr_end = host::virtual_line_log(1)[0].time_ns;
        std::vector<uint64_t> from_cr;
        for (uint64_t t : rbr_times) from_cr.push_back(t - cr_end);
        EXPECT_EQ(from_cr, rc.expected) << rc.what;
    }
}

}  // namespace

// A far end that sends far faster than the line: the loop reads no more
// than the PC's queue holds, the rest waits in the host's buffer, and every
// byte still enters RBR, in order, one character time apart.
TEST(ReceiverTiming, AFloodWaitsInTheHostPastThePcsQueue) {
    const int flood = 3 * static_cast<int>(host::kReceiveQueueBytes);
    host::virtual_pc_start();
    rbr_times.clear();
    vector_set(0x0C, interrupt_entry(record_handler));
    port_out(kCom1 + 3, 0x03);  // the frame set: the line opens
    port_out(kCom1 + 1, 0x01);
    port_out(kCom1 + 4, 0x08);
    port_out(0x21, static_cast<uint8_t>(host::kPicBiosMask & ~0x10));
    uint64_t start = host::virtual_now_ns() + 1000;
    for (int i = 0; i < flood; ++i) host::virtual_inject(1, static_cast<uint8_t>(i), start);
    host::virtual_run_until(start + kChar9600 / 2);
    // The queue full, the first byte gone into RBR and one more read for
    // it: the rest is still in the host's buffer.
    EXPECT_EQ(host::current_machine().line_room(0), 0u);
    EXPECT_EQ(host::current_machine().last_queued_due_ns(0), start + host::kReceiveQueueBytes * kChar9600);
    host::virtual_run_until(start + (flood + 1) * kChar9600);
    ASSERT_EQ(rbr_times.size(), static_cast<size_t>(flood));
    for (size_t i = 1; i < rbr_times.size(); ++i) EXPECT_EQ(rbr_times[i] - rbr_times[i - 1], kChar9600) << i;
}
