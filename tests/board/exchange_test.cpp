// Short exchanges with the board: what it is sent and when, and the exact
// bytes it answers with and when each is complete on the line.
#include <gtest/gtest.h>

#include <functional>

#include "tests/board/exchange.h"

namespace board_test {
namespace {

using board::Config;
using board::Personality;

// The expected times count on this matching the board's own default, as no case sets it: a CR
// complete at 1 ms is answered from 1.2 ms.
constexpr uint64_t kDelay = 200 * kUs;  // the default answer delay

struct Send {
    std::string text;
    uint64_t first_ns;
    // Zero is used only for one-byte texts, where the spacing has no effect.
    uint64_t spacing_ns;
};

// The start is that of the first start bit, while the board reports when each byte is complete.
// "\r\n*" from 1.2 ms is therefore expected at 2,241,667, 3,283,334 and 4,325,001 ns.
struct Burst {
    std::string text;
    uint64_t start_ns;
};

struct Exchange {
    const char* name;
    // May be null, which leaves the loader's defaults.
    std::function<void(Config&)> setup;
    std::vector<Send> sends;
    std::vector<Burst> answers;
};

Config loader() { return Config{}; }

// 'l' CR at 1 and 2 ms, then the records one byte a millisecond from 3 ms,
// as the PC sends them.
Send load_command() { return {"l\r", 1 * kMs, 1 * kMs}; }
Send records(const std::string& text) { return {text, 3 * kMs, 1 * kMs}; }
// The first byte falls on 3 ms itself, hence the size less one: the 43 characters of kLoadWithBase
// end at 45 ms. The text must not be empty.
uint64_t last_record_byte(const std::string& text) { return 3 * kMs + (text.size() - 1) * kMs; }

// An extended address record with base 0, three data bytes for address 0x10, and the end record,
// with no line ends between them. The data record sums to 0x19, so its checksum is 0xE7.
const std::string kLoadWithBase = ":020000040000FA:03001000010203E7:00000001FF";
// The same data record with its checksum one too high. Its last character comes at 19 ms, which is
// when the report falls due.
const std::string kBadChecksum = ":03001000010203E8:00000001FF";

// An answer starts kDelay after the byte that causes it, or when the line is free if that is
// later. With CRs at 1 and 1.5 ms, the second answer would be due at 1.7 ms but starts at about
// 4.33 ms, after the first one's three characters.
std::vector<Exchange> exchanges() {
    auto basic = [](Config& c) { c.personality = Personality::basic; };
    // In a shaped answer each pause runs from the end of the part before, and an empty part adds
    // only its pause. "AB" from 1.2 ms ends near 3.28, "C" runs from 6.28 to 7.33, and the prompt
    // starts near 8.33 ms.
    return {
        {"CR at the loader's prompt", nullptr, {{"\r", 1 * kMs, 0}}, {{"\r\n*", 1 * kMs + kDelay}}},
        {"CR at the interpreter's prompt", basic, {{"\r", 1 * kMs, 0}}, {{"\r\n>", 1 * kMs + kDelay}}},
        {"a BASIC line is echoed, its LF is not",
         basic,
         {{"10 A\n\r", 2 * kMs, 2 * kMs}},
         {{"1", 2 * kMs + kDelay}, {"0", 4 * kMs + kDelay}, {" ", 6 * kMs + kDelay}, {"A", 8 * kMs + kDelay},
          {"\r\n>", 12 * kMs + kDelay}}},
        {"a load with an extended address is silent until its end",
         nullptr,
         {load_command(), records(kLoadWithBase)},
         {{"\r\n*", last_record_byte(kLoadWithBase) + kDelay}}},
        {"a bad checksum is reported and the load goes on",
         nullptr,
         {load_command(), records(kBadChecksum)},
         // The prompt is due at 30.2 ms, but the report is still going out then.
         {{"\r\nCHECKSUM ERROR\r\n", 19 * kMs + kDelay}, {"\r\n*", 19 * kMs + kDelay + 18 * char_ns()}}},
        {"an answer waits for the one ahead of it on the line",
         nullptr,
         {{"\r\r", 1 * kMs, 500 * kUs}},
         {{"\r\n*", 1 * kMs + kDelay}, {"\r\n*", 1 * kMs + kDelay + 3 * char_ns()}}},
        {"silent", [](Config& c) { c.faults.silent = true; }, {{"\r", 1 * kMs, 0}}, {}},
        {"stops after one line",
         [](Config& c) { c.faults.stop_after_lines = 1; },
         {{"\r", 1 * kMs, 0}, {"\r", 10 * kMs, 0}},
         {{"\r\n*", 1 * kMs + kDelay}}},
        {"stops after one record",
         [](Config& c) { c.faults.stop_after_records = 1; },
         {{"\r", 0, 0}, load_command(), records(kLoadWithBase), {"\r", 60 * kMs, 0}},
         {{"\r\n*", kDelay}}},
        {"answers without the prompt", [](Config& c) { c.faults.no_prompt = true; }, {{"\r", 1 * kMs, 0}},
         {{"\r\n", 1 * kMs + kDelay}}},
        {"chatter when the load begins",
         [](Config& c) { c.faults.chatter_bytes = 5; },
         {load_command(), records(":00000001FF")},
         {{"abcde", 2 * kMs + kDelay}, {"\r\n*", 13 * kMs + kDelay}}},
        {"chatter when the first line begins, ahead of its echo",
         [](Config& c) {
             c.personality = Personality::basic;
             // The lone CR at 1 ms sets off no chatter; the "1" at 5 ms does, and its echo waits
             // three character times behind it.
             c.faults.chatter_bytes = 3;
         },
         {{"\r", 1 * kMs, 0}, {"1", 5 * kMs, 0}},
         {{"\r\n>", 1 * kMs + kDelay}, {"abc", 5 * kMs + kDelay}, {"1", 5 * kMs + kDelay + 3 * char_ns()}}},
        {"a shaped answer to a CR on its own, its pauses between its bytes",
         [](Config& c) { c.answer = {{0, "AB"}, {3 * kMs, "C"}, {1 * kMs, ""}}; },
         {{"\r", 1 * kMs, 0}},
         {{"AB", 1 * kMs + kDelay}, {"C", 1 * kMs + kDelay + 2 * char_ns() + 3 * kMs},
          {"*", 1 * kMs + kDelay + 3 * char_ns() + 4 * kMs}}},
        {"the shape is the interpreter's too, not its answer to a line",
         [](Config& c) {
             c.personality = Personality::basic;
             // The shape replaces only the line ends before the prompt. The line "1" still gets
             // the plain answer, due at 11.2 ms but held until its echo ends near 11.24, so both
             // form one burst.
             c.answer = {{0, "\r\n\r\n"}};
         },
         {{"\r", 1 * kMs, 0}, {"1\r", 10 * kMs, 1 * kMs}},
         {{"\r\n\r\n>", 1 * kMs + kDelay}, {"1\r\n>", 10 * kMs + kDelay}}},
        {"the prompt alone",
         [](Config& c) { c.answer = {{0, ""}}; },
         {{"\r", 1 * kMs, 0}},
         {{"*", 1 * kMs + kDelay}}},
        {"answers slowly",
         [](Config& c) { c.faults.slow_answer_ns = 5 * kMs; },
         {{"\r", 1 * kMs, 0}},
         {{"\r\n*", 6 * kMs + kDelay}}},
    };
}

TEST(BoardExchange, BytesAndTimesOnTheLine) {
    for (const Exchange& e : exchanges()) {
        SCOPED_TRACE(e.name);
        Config config = loader();
        // Calling an empty std::function would throw.
        if (e.setup) e.setup(config);
        board::Board b(config);
        // All input goes in before any output is taken; the times come from the stamps passed
        // along, not from a clock.
        for (const Send& s : e.sends) send(b, s.text, s.first_ns, s.spacing_ns);
        Expected expected;
        for (const Burst& a : e.answers) expected.burst(a.text, a.start_ns);
        // Compares bytes and times exactly, so a missing, extra or shifted byte fails, and a
        // silent board must give an empty list.
        EXPECT_EQ(drain(b), expected.bytes);
    }
}

TEST(BoardExchange, SilentBoardStillTakesTheLoad) {
    Config config;
    config.faults.silent = true;
    board::Board b(config);
    send(b, "l\r" + kLoadWithBase, 1 * kMs, 1 * kMs);
    EXPECT_FALSE(b.has_output());
    // Only the data comes back, as a record at its address and an end record; the extended address
    // record is not repeated.
    EXPECT_EQ(b.memory_as_hex(), ":03001000010203E7\n:00000001FF\n");
}

TEST(BoardExchange, SevenDataBitsDropTheEighth) {
    Config config;
    config.frame.data_bits = 7;
    board::Board b(config);
    b.receive(0x8D, 1 * kMs);  // a CR with the bit the line cannot carry
    // Stops the test here if nothing was received, since the next check indexes the first byte.
    ASSERT_EQ(b.received().size(), 1u);
    EXPECT_EQ(b.received()[0].byte, '\r');
    // Only the text is compared: Expected counts ten bits a character, and this frame has nine.
    EXPECT_EQ(text_of(drain(b)), "\r\n*");
}

// The frame's fields are rate, data bits, parity and stop bits. 2400 baud with 8 data and 2 stop
// bits makes 11 bits, or 4,583,333 ns. A rate of 0 must give 0 rather than divide by it.
TEST(CharacterTime, StartDataParityStopOverTheRate) {
    struct Case {
        board::LineFormat frame;
        uint64_t ns;
    } cases[] = {
        {{9600, 8, 0, 1}, 1041667},   // 10 bits, rounded to the nearest ns
        {{2400, 8, 0, 2}, 4583333},   // 11 bits
        {{110, 7, 1, 2}, 100000000},  // 11 bits
        {{1200, 7, 1, 1}, 8333333},   // 10 bits
        {{0, 8, 0, 1}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(board::character_time_ns(c.frame), c.ns) << c.frame.baud;
}

TEST(BoardReports, ReceivedBytesWithTheirTimes) {
    board::Board b(Config{});
    b.receive('l', 1500000000);
    b.receive('\r', 1501041667);
    b.receive(0x07, 1502000000);
    // Times print as seconds with nine decimals, then the byte in hex, then a readable form: the
    // character itself, a name for CR, or hex again for a control byte such as 0x07.
    EXPECT_EQ(b.received_report(),
              "1.500000000 6C l\n"
              "1.501041667 0D CR\n"
              "1.502000000 07 0x07\n");
}

}  // namespace
}  // namespace board_test
