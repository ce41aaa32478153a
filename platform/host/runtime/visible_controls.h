// Bytes on their way to a terminal, with everything the terminal would act
// on shown instead: a board's escape sequence must not switch the screen,
// set the title or have the terminal type answers into the shell.
//
// Shown in caret notation: the C0 controls other than CR, LF, TAB, BS and
// BEL as '^' and the character 0x40 above them (ESC is ^[, NUL ^@), DEL as
// ^?. A C1 control (0x80 to 0x9F), raw or in its UTF-8 form (C2 80 to C2
// 9F), is shown as its 7-bit equivalent, ESC and the character 0x40 below
// it, in the same notation: CSI (0x9B) is ^[[. Well-formed UTF-8 text and
// every other byte pass unchanged.
//
// That is for a terminal that takes UTF-8, as the user's locale says it
// does. One that does not takes each byte for a character of its own, and
// a byte from 0x80 to 0x9F is a C1 control to it wherever it stands, also
// in the middle of what would be a UTF-8 character: there every such byte
// is shown as its 7-bit equivalent, and the rest passes.
#ifndef KIVRO_PLATFORM_HOST_RUNTIME_VISIBLE_CONTROLS_H
#define KIVRO_PLATFORM_HOST_RUNTIME_VISIBLE_CONTROLS_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace host {

// Supplied by the host OS's layer: whether the user's terminal takes UTF-8.
bool terminal_takes_utf8();

class VisibleControls {
public:
    // For the user's terminal, as terminal_takes_utf8() says.
    VisibleControls() : VisibleControls(terminal_takes_utf8()) {}
    explicit VisibleControls(bool utf8) : utf8_(utf8) {}

    // Appends what is to be shown for `data` to `out`. The first bytes of a
    // UTF-8 character that has not ended yet are held back for the next call:
    // only its end tells a C1 control or a character that is not well formed
    // from text.
    void convert(const char* data, size_t length, std::string& out);
    // Appends what is held back, as a character that ends there.
    void finish(std::string& out);

private:
    void take(uint8_t byte, std::string& out);
    void release_broken(std::string& out);

    bool utf8_;
    uint8_t held_[4] = {};
    uint8_t held_count_ = 0;
    uint8_t length_ = 0;  // of the character being held: 2 to 4
};

// Whether a locale's settings (LC_ALL, LC_CTYPE and LANG, any of them null)
// give it the UTF-8 character set: the first that is set and not empty
// names the locale, whose character set follows its '.'; with none of them
// set the locale is C's, whose set is ASCII.
bool locale_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang);

}  // namespace host

#endif
