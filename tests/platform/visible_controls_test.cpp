// What a terminal is shown of the board's bytes: everything it would act on
// in a visible form, text as it is, whichever way the bytes are split.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/runtime/visible_controls.h"

namespace {

// Converts byte strings as a whole and again one byte at a time, and expects the same text both
// times, so a result may not depend on where a read happened to split. One converter serves all
// pieces of a string, as it has to remember an unfinished character between calls. The last test
// covers the separate choice of the UTF-8 mode from the locale variables.
std::string shown(const std::string& bytes, size_t piece, bool utf8 = true) {
    host::VisibleControls visible(utf8);
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += piece) visible.convert(bytes.data() + i, std::min(piece, bytes.size() - i), out);
    // Whether 0x82 after 0xE2 is text or a control depends on the byte that follows. At the end of
    // input none does, and finish settles it: "ok\xe2\x82" ends in "^[B".
    visible.finish(out);
    return out;
}

TEST(VisibleControls, ShowsWhatATerminalWouldActOnAndPassesText) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string shown;
    };
    // C0 controls are shown as ^ and the byte plus 0x40, so 0x01 gives ^A. C1 controls are shown
    // as ^[ and the byte less 0x40, so 0x9B gives ^[[. Literals are split after some escapes
    // because "\x9b6" would be read as one longer hex escape, and the NUL row gives its length
    // because the string would otherwise end at once.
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

// A terminal that does not take UTF-8 acts on every byte from 0x80 to 0x9F:
// each is shown, also where UTF-8 would have it inside a character.
TEST(VisibleControls, WithoutUtf8EveryC1ByteIsShown) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string shown;
    };
    // In the first row 0x82 becomes ^[B although it sits inside a valid character, while 0xE2 and
    // 0xAC lie outside 0x80 to 0x9F and pass unchanged.
    const Case cases[] = {
        {"a C1 byte inside a UTF-8 character", "\xe2\x82\xac \xc2\x9b" "6n", "\xe2^[B\xac \xc2^[[6n"},
        {"Latin-1 text", "caf\xe9 \xa0\xff", "caf\xe9 \xa0\xff"},
        {"C0 controls as ever", "\x1b[2J\r\n", "^[[2J\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown(c.bytes, c.bytes.size(), false), c.shown) << c.what;
        EXPECT_EQ(shown(c.bytes, 1, false), c.shown) << c.what << ", a byte at a time";
    }
}

TEST(VisibleControls, TheLocaleSaysWhetherTheTerminalTakesUtf8) {
    struct Case {
        const char* lc_all;
        const char* lc_ctype;
        const char* lang;
        bool utf8;
    };
    // The first variable that is set and not empty decides, in the order LC_ALL, LC_CTYPE, LANG:
    // "C" in the first overrides a UTF-8 LANG, two empty ones leave it to LANG. The encoding
    // counts as UTF-8 in either spelling, also with a modifier such as @euro behind it.
    const Case cases[] = {
        {nullptr, nullptr, "en_US.UTF-8", true},   {nullptr, nullptr, "C.utf8", true},
        {nullptr, nullptr, "de_DE.UTF-8@euro", true}, {nullptr, nullptr, nullptr, false},
        {nullptr, nullptr, "C", false},            {nullptr, nullptr, "en_US", false},
        {nullptr, nullptr, "en_US.ISO-8859-1", false}, {"C", nullptr, "en_US.UTF-8", false},
        {"", "de_DE.ISO-8859-15", "en_US.UTF-8", false}, {"", "", "en_US.UTF-8", true},
    };
    // Null pointers are printed as "-", since a null char pointer must not be streamed.
    for (const Case& c : cases)
        EXPECT_EQ(host::locale_is_utf8(c.lc_all, c.lc_ctype, c.lang), c.utf8)
            << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " " << (c.lang ? c.lang : "-");
}

}  // namespace
