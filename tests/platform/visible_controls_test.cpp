// What a terminal is shown of the board's bytes: everything it would act on
// in a visible form, text as it is, whichever way the bytes are split.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/runtime/visible_controls.h"

namespace {

std::string shown(const std::string& bytes, size_t piece) {
    host::VisibleControls visible;
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += piece) visible.convert(bytes.data() + i, std::min(piece, bytes.size() - i), out);
    visible.finish(out);
    return out;
}

TEST(VisibleControls, ShowsWhatATerminalWouldActOnAndPassesText) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string shown;
    };
    const Case cases[] = {
        {"text and the line's own controls", "10 PRINT \"A\"\r\n\t\b\a*>", "10 PRINT \"A\"\r\n\t\b\a*>"},
        {"the alternate screen", "\x1b[?1049h", "^[[?1049h"},
        {"a title, ended by BEL", "\x1b]0;owned\a", "^[]0;owned\a"},
        {"a cursor position report asked for", "\x1b[6n", "^[[6n"},
        {"NUL, the other C0 controls and DEL", std::string("\0\x01\x0b\x0c\x0e\x1f\x7f", 7), "^@^A^K^L^N^_^?"},
        {"a raw C1 control", "\x9b" "6n\x90q\x9c", "^[[6n^[Pq^[\\"},
        {"a C1 control in its UTF-8 form", "\xc2\x9b" "6n\xc2\x9d" "0;t", "^[[6n^[]0;t"},
        {"UTF-8 text around them", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa9\xc2\xa0",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa9\xc2\xa0"},
        {"a character cut short by a control", "\xe2\x82\x1b[m", "\xe2^[B^[[m"},
        {"a character cut short by text", "\xc2" "A\xf0\x9f\x98" "B", "\xc2" "A\xf0^[_^[XB"},
        {"a character cut short by the end", "ok\xe2\x82", "ok\xe2^[B"},
        {"continuations that fit no lead", "\xe0\x9b\xed\xa0\xf4\x90", "\xe0^[[\xed\xa0\xf4^[P"},
        {"bytes never used in UTF-8", "\xc0\xc1\xf5\xff\xa0", "\xc0\xc1\xf5\xff\xa0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown(c.bytes, c.bytes.size()), c.shown) << c.what;
        EXPECT_EQ(shown(c.bytes, 1), c.shown) << c.what << ", a byte at a time";
    }
}

}  // namespace
