// The pauses on the line, measured on the virtual clock from what reached
// the board. This file is built once per pacing profile.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/virtual_pc/virtual_pc.h"
#include "tests/run/run_fixture.h"

namespace run_test {
namespace {

using board::Personality;

struct Pauses {
    uint64_t per_byte, after_line_feed, after_prompt, at_end;  // ms
};
#ifdef KIVRO_PACING_SHORT
const Pauses kProfile = {15, 20, 25, 15};
#else
const Pauses kProfile = {50, 25, 50, 15};
#endif

const uint64_t kChar8N1 = 1041667;  // 10 bits at 9600 baud
const uint64_t kSlack = 50 * kUs;   // the program's own port accesses

uint64_t gap(const std::vector<board::TimedByte>& bytes, size_t i) { return bytes[i].time_ns - bytes[i - 1].time_ns; }

class Pacing : public RunFixture {};

// The program writes a byte a millisecond after the one before, sooner
// than the line takes it (1.04 ms), so the UART's holding register keeps a
// byte ready and each character starts as the one before ends; a line feed,
// read but not sent, costs 1 ms of the program's lead. Each send costs the
// program its two port accesses (the LSR look and the THR write).
TEST_F(Pacing, HexAtNineThousandSixHundredTheLineSetsThePace) {
    start_pc(board_config(Personality::loader));
    const std::string file = ":0100300022AD\n:00000001FF\n";
    write_file("t.hex", file);
    ASSERT_EQ(run("t.hex", false).status, 0);
    std::vector<board::TimedByte> line = line_bytes();  // l CR, the records, CR
    ASSERT_EQ(line.size(), 3 + file.size() - 2);
    const uint64_t send = 2 * kUs;
    // When the program writes each of them: 'l' to an idle line, CR 1 ms
    // later, then 1 ms for every byte of the file, 5 ms at its end.
    std::vector<uint64_t> written = {line[0].time_ns - kChar8N1};
    written.push_back(written.back() + 1 * kMs + send);
    uint64_t program = written.back() + 1 * kMs;
    for (char c : file) {
        if (c != '\n') written.push_back(program + send);
        program += 1 * kMs + (c != '\n' ? send : 0);
    }
    written.push_back(program + 5 * kMs + send);
    uint64_t line_free = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        uint64_t expected = std::max(written[i], line_free) + kChar8N1;
        EXPECT_NEAR(static_cast<double>(line[i].time_ns), static_cast<double>(expected), kSlack) << i;
        line_free = line[i].time_ns;
    }
    EXPECT_EQ(gap(line, 14), kChar8N1) << "back to back up to the line feed";
    EXPECT_LT(gap(line, 15), 2 * kMs) << "less the program's lead";
}

TEST_F(Pacing, HexWithShorterCharactersThePauseSetsIt) {
    board::Config seven = board_config(Personality::loader);
    seven.frame.data_bits = 7;
    start_pc(seven);
    write_file("t.hex", ":0100300022AD\n:00000001FF\n");
    ASSERT_EQ(run("t.hex", false, 0xE2).status, 0);
    std::vector<board::TimedByte> line = line_bytes();
    for (size_t i = 3; i + 1 < line.size(); ++i) {
        if (i == 15) continue;  // after the line feed
        EXPECT_GE(gap(line, i), 1 * kMs) << i;
        EXPECT_LE(gap(line, i), 1 * kMs + kSlack) << i;
    }
}

TEST_F(Pacing, AsciiLinesFollowTheProfile) {
    start_pc(board_config(Personality::basic));
    write_file("p.bas", "10 A\n20 B");
    ASSERT_EQ(run("p.bas", true).status, 0);
    std::vector<board::TimedByte> line = line_bytes();  // "10 A" LF CR "20 B" CR
    ASSERT_EQ(line.size(), 11u);
    for (size_t i : {1, 2, 3, 4, 7, 8, 9}) {  // after a character that is not a line feed
        EXPECT_GE(gap(line, i), kProfile.per_byte * kMs) << i;
        EXPECT_LE(gap(line, i), kProfile.per_byte * kMs + kSlack) << i;
    }
    EXPECT_GE(gap(line, 5), kProfile.after_line_feed * kMs);  // LF to CR
    EXPECT_LE(gap(line, 5), kProfile.after_line_feed * kMs + kSlack);
    // CR, the board's CR LF '>' after its answer delay, the pause, the next character.
    uint64_t answered = 200 * kUs + 4 * kChar8N1 + kProfile.after_prompt * kMs;
    EXPECT_GE(gap(line, 6), answered);
    EXPECT_LE(gap(line, 6), answered + 1 * kMs + kSlack);  // the prompt is looked for every millisecond
    // The last character's pause, the end pause, then the final handshake.
    EXPECT_GE(gap(line, 10), (kProfile.per_byte + kProfile.at_end) * kMs);
    EXPECT_LE(gap(line, 10), (kProfile.per_byte + kProfile.at_end) * kMs + kSlack);
}

TEST_F(Pacing, APromptDuringTheLineFeedPauseEndsTheWait) {
    // A first run tells when the line feed goes out; the clock is the same
    // the second time, when a '>' arrives 5 ms into the line-feed pause.
    start_pc(board_config(Personality::basic));
    write_file("p.bas", "1\n2\n");
    ASSERT_EQ(run("p.bas", true).status, 0);
    uint64_t line_feed = line_bytes()[1].time_ns;

    start_pc(board_config(Personality::basic));
    host::virtual_inject(1, '>', line_feed + 5 * kMs);
    RunResult r = run("p.bas", true);
    ASSERT_EQ(r.status, 0);
    std::vector<board::TimedByte> line = line_bytes();  // 1 LF CR 2 LF CR CR
    EXPECT_EQ(line[1].time_ns, line_feed);
    EXPECT_GE(gap(line, 3), kProfile.after_prompt * kMs);
    EXPECT_LE(gap(line, 3), kProfile.after_prompt * kMs + kSlack);
    // The board's own answer to that CR comes after the '>' and is echoed
    // before the next line's character goes out.
    EXPECT_NE(r.console.find("1>\r\n>2"), std::string::npos) << r.console;
}

}  // namespace
}  // namespace run_test
