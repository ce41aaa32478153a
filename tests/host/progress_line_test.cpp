// The progress line's text at the widths a terminal may have, and the
// settings that let a terminal show it.
#include "platform/host/runtime/progress_line.h"
#include "platform/host/runtime/progress_host.h"

#include <gtest/gtest.h>

namespace {

using host::progress_line;
using host::ProgressFigures;

TEST(ProgressLine, FitsTheRowLeavingOutTheLeastTellingFirst) {
    const ProgressFigures hex = {"blink.hex", "bytes", 15360, 45056, 16400};
    const ProgressFigures ascii = {"count.bas", "lines", 20, 60, 22000};
    struct Case {
        ProgressFigures figures;
        size_t width;
        std::string line;
    };
    // The bar takes what the other parts leave: at 79, blink.hex gets 13 cells, and 34% of 13 is
    // 4.4, rounded down to 4. Dropping the elapsed time at 64 leaves 12 cells. At 60 the byte
    // counts go too, rather than leave a bar of 8, and it widens to 32. At 30 the bar itself goes,
    // and at 12 the text is simply cut. Time left is elapsed times remaining over sent: 16.4 s *
    // 29,696 / 15,360 = 31.7 s, shown as 0:31.
    const Case cases[] = {
        {hex, 79, "blink.hex [####.........]  34%  15,360 of 45,056 bytes  0:16 elapsed, 0:31 left"},
        {ascii, 79, "count.bas [#######..............]  33%  20 of 60 lines  0:22 elapsed, 0:44 left"},
        // A wide row: the bar stops growing at 40.
        {ascii, 200, "count.bas [#############...........................]  33%  20 of 60 lines  0:22 elapsed, 0:44 left"},
        {hex, 64, "blink.hex [####........]  34%  15,360 of 45,056 bytes  0:31 left"},
        {hex, 60, "blink.hex [##########......................]  34%  0:31 left"},
        {hex, 40, "blink.hex [####........]  34%  0:31 left"},
        {hex, 30, "blink.hex  34%  0:31 left"},
        {hex, 12, "blink.hex  3"},
    };
    for (const Case& c : cases) {
        std::string line = progress_line(c.figures, c.width);
        EXPECT_EQ(line, c.line) << "width " << c.width;
        EXPECT_LE(line.size(), c.width);
    }
}

TEST(ProgressLine, TheEstimateAndTheFiguresAtTheEdges) {
    struct Case {
        const char* what;
        ProgressFigures figures;
        const char* ends;
    };
    // A third sent in 999 ms still gives no estimate, and the elapsed time rounds down to 0:00. In
    // the last case 3,723,000 ms is 1:02:03, and with half sent as much again is left.
    const Case cases[] = {
        {"nothing sent yet", {"a.hex", "bytes", 0, 900, 0}, "  0%  0 of 900 bytes  0:00 elapsed, -:-- left"},
        {"too soon for a pace", {"a.hex", "bytes", 300, 900, 999}, " 33%  300 of 900 bytes  0:00 elapsed, -:-- left"},
        {"all of it", {"a.hex", "bytes", 900, 900, 5000}, "100%  900 of 900 bytes  0:05 elapsed, 0:00 left"},
        {"past an hour", {"a.bas", "lines", 1, 2, 3723000}, " 50%  1 of 2 lines  1:02:03 elapsed, 1:02:03 left"},
    };
    for (const Case& c : cases) {
        std::string line = progress_line(c.figures, 100);
        const std::string ends = c.ends;
        // Must stop the test here: with a shorter line the unsigned subtraction below would wrap
        // and substr would throw.
        ASSERT_GE(line.size(), ends.size()) << c.what;
        EXPECT_EQ(line.substr(line.size() - ends.size()), ends) << c.what << ": " << line;
    }
}

// The name is the user's: only its last part, and nothing a terminal would
// take as a control.
TEST(ProgressLine, TheNameIsShownPrintableAndShort) {
    struct Case {
        const char* name;
        const char* shown;
    };
    // A long name keeps its tail, so the extension survives: three dots and 21 characters.
    // Replacement goes byte by byte, so the two-byte UTF-8 letter becomes two question marks,
    // while the printable rest of the escape sequence stays.
    const Case cases[] = {
        {"/work/boards/a-very-long-name-of-a-program.hex", "...name-of-a-program.hex"},
        {"a\x1b[2Jb\tc\xc3\xa9.hex", "a?[2Jb?c??.hex"},
    };
    for (const Case& c : cases) {
        std::string line = progress_line({c.name, "bytes", 1, 2, 0}, 100);
        // The name ends at the bar's " [", which a width of 100 leaves room for; the bracket
        // inside the second name has no space before it.
        EXPECT_EQ(line.substr(0, line.find(" [")), c.shown);
    }
}

TEST(ProgressLine, ShowsWhereTermAndTheUsersSettingAllowIt) {
    struct Case {
        const char* term;
        const char* setting;
        bool wanted;
    };
    // An empty setting counts as unset. The words for no match in either case but only whole, so
    // "offline" does not switch the line off.
    const Case cases[] = {
        {"xterm-256color", nullptr, true}, {"xterm", "on", true},  {"xterm", "off", false},
        {"dumb", nullptr, false},          {"", nullptr, false},    {nullptr, nullptr, false},
        {"linux", "", true},               {"xterm", "OFF", false}, {"xterm", "0", false},
        {"xterm", "No", false},            {"xterm", "FALSE", false}, {"xterm", "offline", true},
        {"xterm", "1", true},
    };
    // Null pointers are printed as "(unset)", since streaming a null char pointer is undefined.
    for (const Case& c : cases)
        EXPECT_EQ(host::progress_line_wanted(c.term, c.setting), c.wanted)
            << "TERM=" << (c.term ? c.term : "(unset)") << " KIVRO_PROGRESS=" << (c.setting ? c.setting : "(unset)");
}

}  // namespace
