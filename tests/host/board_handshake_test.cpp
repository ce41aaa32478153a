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
    uint64_t heard_ns;     // after the window, hearing the answer out
};

TEST(BoardHandshake, TellsAReadyBoardFromASilentOne) {
    const std::vector<HandshakeCase> cases = {
        {"silent line", std::nullopt, false, "", 0, kSilence, 0},
        {"silent board", [] {
             board::Config c = board_of(board::Personality::loader);
             c.faults.silent = true;
             return c;
         }(), false, "", 0, kSilence, 0},
        {"loader answers CR LF '*'", board_of(board::Personality::loader), false, "", 1, "\r\n*", 0},
        {"the prompt first", std::nullopt, false, "*", 1, "*", 0},
        {"the prompt first in ASCII mode", std::nullopt, true, ">", 1, ">", 0},
        // Without its prompt the answer ends after a silence of the window;
        // the message that follows gets a line of its own.
        {"the loader's answer in ASCII mode", board_of(board::Personality::loader), true, "", 0, "\r\n*\n", 10 * kMs},
        {"BASIC answers CR LF '>' in ASCII mode", board_of(board::Personality::basic), true, "", 1, "\r\n>", 0},
        {"an answer without the prompt", std::nullopt, false, "\r\nWHAT?", 0, "\r\nWHAT?\n", 10 * kMs},
    };
    for (const HandshakeCase& c : cases) {
        host::virtual_pc_start({c.board, std::nullopt});
        open_port(0xE3, c.ascii);
        if (!c.injected.empty()) answer(c.injected, 2 * kMs);
        uint64_t start = host::virtual_now_ns();
        host::console_capture_begin();
        uint8_t result = board_ready(handshake_times(0xE3));
        std::string printed = host::console_capture_end();
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(printed, c.printed) << c.what;
        // The wait and the pause after it, whatever the outcome.
        uint64_t took = host::virtual_now_ns() - start - c.heard_ns;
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
    EXPECT_EQ(board_ready(handshake_times(0xE3)), 1);
    EXPECT_EQ(host::console_capture_end(), "\r\n*");
    std::string left;
    while (serial_rx_ready()) left += static_cast<char>(serial_rx_take());
    EXPECT_EQ(left, "ab");
    serial_close();
}

// A board that answers at length: four CR LF bytes, a silence, four more
// and the prompt (an interpreter's blank lines), past the window at 9600
// baud and at 1200. The answer goes on while its bytes keep coming and ends
// at the prompt, or, without one, a window's silence after its last byte.
TEST(BoardHandshake, HearsATalkativeBoardOut) {
    struct Case {
        const char* what;
        uint32_t baud;
        uint16_t line_byte;
        board::Personality personality;
        uint64_t silence_ns;  // after the fourth byte
        bool no_prompt;
        uint8_t result;
        std::string printed;
    };
    const std::string kBlankLines = "\r\n\r\n\r\n\r\n";
    const board::Personality kLoader = board::Personality::loader, kBasic = board::Personality::basic;
    const std::vector<Case> cases = {
        {"the loader at 9600", 9600, 0xE3, kLoader, 6 * kMs, false, 1, kBlankLines + "*"},
        {"BASIC at 9600", 9600, 0xE3, kBasic, 6 * kMs, false, 1, kBlankLines + ">"},
        // With 3.1 ms of silence the prompt is in 12.7 ms after the CR.
        {"BASIC at 9600, the prompt 12.7 ms after the CR", 9600, 0xE3, kBasic, 3100000, false, 1,
         kBlankLines + ">"},
        {"the loader at 1200", 1200, 0x83, kLoader, 6 * kMs, false, 1, kBlankLines + "*"},
        {"BASIC at 1200", 1200, 0x83, kBasic, 6 * kMs, false, 1, kBlankLines + ">"},
        {"no prompt at 9600", 9600, 0xE3, kLoader, 6 * kMs, true, 0, kBlankLines},
        {"no prompt at 1200", 1200, 0x83, kBasic, 6 * kMs, true, 0, kBlankLines},
    };
    for (const Case& c : cases) {
        board::Config talkative = board_of(c.personality, c.baud);
        talkative.answer = {{0, "\r\n\r\n"}, {c.silence_ns, "\r\n\r\n"}};
        talkative.faults.no_prompt = c.no_prompt;
        host::virtual_pc_start({talkative, std::nullopt});
        open_port(c.line_byte, c.personality == kBasic);
        HandshakeTimes times = handshake_times(c.line_byte);
        uint64_t character = board::character_time_ns(talkative.frame);
        // The CR out, the board's delay, its bytes and its silence.
        uint64_t last_byte = character + talkative.answer_delay_ns + (c.no_prompt ? 8 : 9) * character + c.silence_ns;
        // At the prompt at once, or a window's silence after the last byte;
        // the receiver takes a byte a character after it is on the line,
        // and the program looks once a millisecond.
        uint64_t ends = last_byte + (c.no_prompt ? times.window_ms * kMs : 0);
        uint64_t start = host::virtual_now_ns();
        host::console_capture_begin();
        uint8_t result = board_ready(times);
        std::string printed = host::console_capture_end();
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(printed, c.printed) << c.what;
        uint64_t took = host::virtual_now_ns() - start - 10 * kMs;  // less the pause after it
        EXPECT_GE(took, ends) << c.what;
        EXPECT_LT(took, ends + character + 1 * kMs + 100000) << c.what;
        serial_close();
    }
}

// A board that talks without end and never prompts is still reported: the
// answer is heard for a second from its first byte, or a hundred characters
// where the line is slower (9.1 s at 110 baud).
TEST(BoardHandshake, ABoardThatTalksWithoutEndIsReported) {
    struct Case {
        uint32_t baud;
        uint16_t line_byte;
        uint64_t heard_ns;
    };
    const std::vector<Case> cases = {
        {9600, 0xE3, 1000 * kMs},
        {1200, 0x83, 1000 * kMs},
        {110, 0x03, 100 * 90910 * 1000ull},
    };
    for (const Case& c : cases) {
        host::virtual_pc_start();
        open_port(c.line_byte, false);
        HandshakeTimes times = handshake_times(c.line_byte);
        uint64_t character = 10 * 1000000000ull / c.baud;
        uint64_t t = host::virtual_now_ns() + 2 * kMs;
        for (uint64_t n = 0; n < 2 * c.heard_ns / character; ++n, t += character)
            host::virtual_inject(1, static_cast<uint8_t>('a' + n % 26), t);
        uint64_t start = host::virtual_now_ns();
        host::console_capture_begin();
        EXPECT_EQ(board_ready(times), 0) << c.baud;
        std::string printed = host::console_capture_end();
        // From the first byte (2 ms in), the window's bytes included, less
        // the pause after it.
        uint64_t took = host::virtual_now_ns() - start - 2 * kMs - 10 * kMs;
        EXPECT_GE(took, c.heard_ns - 2 * character) << c.baud;
        EXPECT_LT(took, c.heard_ns + 2 * character + 2 * kMs) << c.baud;
        ASSERT_FALSE(printed.empty());
        EXPECT_EQ(printed.back(), '\n') << c.baud;
        EXPECT_EQ(printed.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), printed.size() - 1) << c.baud;
        serial_close();
    }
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
        // Its last byte is in by 26.25 ms; then a silence of the window and the
        // allowance ends it.
        {"an answer without the prompt waits the allowance, then a silence as long", "\r\nWHAT?", 20 * kMs, 0,
         "\r\nWHAT?\n", 10 * kMs + kAllowance + 10 * kMs + kAllowance},
        {"too late even for the allowance", "\r\n*", 60 * kMs, 0, kSilence, 10 * kMs + kAllowance},
    };
    for (const Case& c : cases) {
        host::virtual_pc_start();
        host::virtual_line_allowance(1, kAllowance);
        open_port(0xE3, false);
        uint64_t start = host::virtual_now_ns();
        if (!c.answer.empty()) answer(c.answer, c.arrives_after);
        host::console_capture_begin();
        uint8_t result = board_ready(handshake_times(0xE3));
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
        uint8_t result = board_ready(handshake_times(0xE3));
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
        EXPECT_EQ(board_ready(handshake_times(line_byte)), 1) << baud << " baud";
        EXPECT_EQ(host::console_capture_end(), "\r\n*") << baud << " baud";
        serial_close();
    }
}

}  // namespace
