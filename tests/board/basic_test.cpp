// The interpreter's program store and its few immediate commands.
#include <gtest/gtest.h>

#include "tests/board/exchange.h"

namespace board_test {
namespace {

board::Config interpreter() {
    board::Config config;
    config.personality = board::Personality::basic;
    return config;
}

// Types each line as the PC does (characters, LF, CR) and returns what the
// board sent after the typed characters' echo, for the last line.
std::string type_lines(board::Board& b, const std::vector<std::string>& lines) {
    uint64_t t = 1 * kMs;
    std::string answer;
    for (const std::string& line : lines) {
        t = send(b, line + "\n\r", t, 2 * kMs) + 2 * kMs;
        answer = text_of(drain(b)).substr(line.size());
    }
    return answer;
}

TEST(BasicProgram, LinesAreStoredReplacedAndDeletedByNumber) {
    board::Board b(interpreter());
    EXPECT_EQ(type_lines(b, {"20 PRINT \"B\"", "10 REM first", "30 GOTO 10", "20 PRINT X", "30", "  40  END"}),
              "\r\n>");
    EXPECT_EQ(b.program_text(), "10 REM first\n20 PRINT X\n40  END\n");
    EXPECT_EQ(type_lines(b, {"list"}), "\r\n10 REM first\r\n20 PRINT X\r\n40  END\r\n>");
}

TEST(BasicProgram, ImmediateCommands) {
    struct Case {
        const char* line;
        const char* answer;
    } cases[] = {
        {"", "\r\n>"},
        {"RUN", "\r\nOK\r\n>"},
        {"PRINT 1", "\r\nSYNTAX ERROR\r\n>"},
        {"70000 END", "\r\nBAD LINE NUMBER\r\n>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        board::Board b(interpreter());
        type_lines(b, {"10 END"});
        EXPECT_EQ(type_lines(b, {c.line}), c.answer);
        EXPECT_EQ(b.program_text(), "10 END\n");
    }
}

TEST(BasicProgram, NewClearsTheProgram) {
    board::Board b(interpreter());
    type_lines(b, {"10 END", " new "});
    EXPECT_EQ(b.program_text(), "");
    EXPECT_EQ(type_lines(b, {"LIST"}), "\r\n>");
}

}  // namespace
}  // namespace board_test
