// The board handshake over the software PC on the virtual clock, against
// the simulated board or bytes of the test's own.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/link_settings.h"
#include "platform/bios_serial_params.h"
#include "platform/host/posix/console_capture.h"
#include "platform/host/posix/tty_allowance.h"
#include "tests/virtual_pc/virtual_pc.h"
#include "platform/platform.h"
#include "serial/board_handshake.h"
#include "serial/serial_port.h"

namespace {

const char kSilence[] = "Board NOT Responding... Press RESET on Board\nKivro Terminates...\n";
const uint64_t kMs = 1000000;

board::Config board_of(board::Personality personality, uint32_t baud = 9600) {
    board::Config c;
    c.personality = personality;
    c.frame.baud = baud;
    return c;
}

void open_port(uint16_t line_byte, bool ascii) {
    link_settings = LinkSettings{1, 9600, 8, 1, 0, line_byte, static_cast<uint16_t>(ascii ? 1 : 0)};
    serial_open();
}

// Bytes of the test's own arriving `after_ns` after now, back to back.
void answer(const std::string& bytes, uint64_t after_ns) {
    uint64_t t = host::virtual_now_ns() + after_ns;
    for (char c : bytes) {
        host::virtual_inject(1, static_cast<uint8_t>(c), t);
        t += 1041667;
    }
}

struct HandshakeCase {
    const char* what;
    std::optional<board::Config> board;
    bool ascii;
    std::string injected;  // arriving 2 ms into the wait
    uint8_t result;
    std::string printed;
};

TEST(BoardHandshake, TellsAReadyBoardFromASilentOne) {
    const std::vector<HandshakeCase> cases = {
        {"silent line", std::nullopt, false, "", 0, kSilence},
        {"silent board", [] {
             board::Config c = board_of(board::Personality::loader);
             c.faults.silent = true;
             return c;
         }(), false, "", 0, kSilence},
        {"loader answers CR LF '*'", board_of(board::Personality::loader), false, "", 1, "\r\n*"},
        {"the prompt first", std::nullopt, false, "*", 1, "*"},
        {"the loader's answer in ASCII mode", board_of(board::Personality::loader), true, "", 0, "\r\n*"},
        {"BASIC answers CR LF '>' in ASCII mode", board_of(board::Personality::basic), true, "", 1, "\r\n>"},
        {"an answer without the prompt", std::nullopt, false, "\r\nWHAT?", 0, "\r\nWHAT?"},
    };
    for (const HandshakeCase& c : cases) {
        host::virtual_pc_start({c.board, std::nullopt});
        open_port(0xE3, c.ascii);
        if (!c.injected.empty()) answer(c.injected, 2 * kMs);
        uint64_t start = host::virtual_now_ns();
        host::console_capture_begin();
        uint8_t result = board_ready(10);
        std::string printed = host::console_capture_end();
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(printed, c.printed) << c.what;
        // The wait and the pause after it, whatever the outcome.
        uint64_t took = host::virtual_now_ns() - start;
        EXPECT_GE(took, 20 * kMs) << c.what;
        EXPECT_LT(took, 20 * kMs + 100000) << c.what;
        serial_close();
    }
}

TEST(BoardHandshake, NeverPrintsOldBytesAndLeavesWhatFollowsThePrompt) {
    host::virtual_pc_start();
    open_port(0xE3, false);
    answer("old", 0);
    host::virtual_run_until(host::virtual_now_ns() + 5 * kMs);
    ASSERT_TRUE(serial_rx_ready());
    answer("\r\n*ab", 2 * kMs);
    host::console_capture_begin();
    EXPECT_EQ(board_ready(10), 1);
    EXPECT_EQ(host::console_capture_end(), "\r\n*");
    std::string left;
    while (serial_rx_ready()) left += static_cast<char>(serial_rx_take());
    EXPECT_EQ(left, "ab");
    serial_close();
}

// Where the line holds bytes back, the handshake waits that much longer for
// the answer, but no longer than it needs: it ends once the prompt is in
// and the line has been quiet for two character times (2.08 ms at 9600).
TEST(BoardHandshake, WaitsOutTheLinesAllowanceOnlyWhileTheAnswerIsOnItsWay) {
    const uint64_t kAllowance = 40 * kMs;
    struct Case {
        const char* what;
        std::string answer;
        uint64_t arrives_after;  // its first byte, from the start of the wait
        uint8_t result;
        std::string printed;
        uint64_t wait;           // until the answer wait ended
    };
    // The answer's bytes come back to back, a character time apart.
    const uint64_t kCharacter = 1041667;
    const uint64_t kQuiet = 2 * kCharacter;
    const std::vector<Case> cases = {
        {"an answer within the window costs nothing", "\r\n*", 2 * kMs, 1, "\r\n*", 10 * kMs},
        {"a late answer is waited for", "\r\n*", 20 * kMs, 1, "\r\n*", 20 * kMs + 2 * kCharacter + kQuiet},
        {"what follows the prompt is waited out", "\r\n*ab", 20 * kMs, 1, "\r\n*",
         20 * kMs + 4 * kCharacter + kQuiet},
        {"a silent line waits the whole allowance", "", 0, 0, kSilence, 10 * kMs + kAllowance},
        {"an answer without the prompt waits the whole allowance", "\r\nWHAT?", 20 * kMs, 0, "\r\nWHAT?",
         10 * kMs + kAllowance},
        {"too late even for the allowance", "\r\n*", 60 * kMs, 0, kSilence, 10 * kMs + kAllowance},
    };
    for (const Case& c : cases) {
        host::virtual_pc_start();
        host::virtual_line_allowance(1, kAllowance);
        open_port(0xE3, false);
        uint64_t start = host::virtual_now_ns();
        if (!c.answer.empty()) answer(c.answer, c.arrives_after);
        host::console_capture_begin();
        uint8_t result = board_ready(10);
        std::string printed = host::console_capture_end();
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(printed, c.printed) << c.what;
        // The answer wait, then the 10 ms pause after it; the CR going out and
        // the port accesses cost a few microseconds more.
        uint64_t took = host::virtual_now_ns() - start - 10 * kMs;
        EXPECT_GE(took, c.wait) << c.what;
        EXPECT_LT(took, c.wait + 100000) << c.what;
        serial_close();
    }
}

// A board behind a USB adapter: its answer to the CR reaches the UART a
// whole latency timer later (17 ms and more at the common default of
// 16 ms), past the PC's 10 ms. A tty's allowance covers it, and the wait
// ends once the answer is in; a dead board is reported when the window and
// the allowance are over.
TEST(BoardHandshake, ABoardBehindAnAdaptersLatencyTimerWithATtysAllowance) {
    const uint64_t kCharacter = 1041667;
    const uint64_t kDelay = 200000;  // the board's answer delay
    // The CR out, the answer's first byte in the adapter, its timer, the
    // three bytes into the UART a character apart, then the line quiet for
    // two characters.
    auto answered = [&](uint64_t latency) {
        return kCharacter + kDelay + kCharacter + latency + 2 * kCharacter + 2 * kCharacter;
    };
    struct Case {
        const char* what;
        uint64_t latency;
        uint64_t allowance;
        bool silent;
        uint8_t result;
        uint64_t wait;  // until the answer wait ended
    };
    const uint64_t kTty = host::kTtyAnswerAllowanceNs;
    const std::vector<Case> cases = {
        {"16 ms with a tty's allowance", 16 * kMs, kTty, false, 1, answered(16 * kMs)},
        {"25 ms with a tty's allowance", 25 * kMs, kTty, false, 1, answered(25 * kMs)},
        {"16 ms without an allowance", 16 * kMs, 0, false, 0, 10 * kMs},
        {"a dead board behind 16 ms", 16 * kMs, kTty, true, 0, 10 * kMs + kTty},
    };
    for (const Case& c : cases) {
        board::Config loader = board_of(board::Personality::loader);
        loader.faults.silent = c.silent;
        host::virtual_pc_start({loader, std::nullopt});
        host::virtual_line_latency(1, c.latency);
        host::virtual_line_allowance(1, c.allowance);
        open_port(0xE3, false);
        uint64_t start = host::virtual_now_ns();
        host::console_capture_begin();
        uint8_t result = board_ready(10);
        std::string printed = host::console_capture_end();
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(printed, c.result == 1 ? "\r\n*" : kSilence) << c.what;
        uint64_t took = host::virtual_now_ns() - start - 10 * kMs;  // less the pause after the wait
        EXPECT_GE(took, c.wait) << c.what;
        EXPECT_LT(took, c.wait + 100000) << c.what;
        serial_close();
    }
}

// The wait the run passes, at every rate: the CR out and the answer back
// must fit in it, also where 10 ms is too short for a single character.
TEST(BoardHandshake, TheRunsWaitIsLongEnoughAtEveryRate) {
    for (uint8_t code = 0; code < kBiosRateCount; ++code) {
        uint16_t line_byte = static_cast<uint16_t>(code << 5 | 0x03);
        uint16_t baud = kBiosRates[code].baud;
        host::virtual_pc_start({board_of(board::Personality::loader, baud), std::nullopt});
        open_port(line_byte, false);
        host::console_capture_begin();
        EXPECT_EQ(board_ready(handshake_wait_ms(line_byte)), 1) << baud << " baud";
        EXPECT_EQ(host::console_capture_end(), "\r\n*") << baud << " baud";
        serial_close();
    }
}

}  // namespace
