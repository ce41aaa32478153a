#include "platform/host/runtime/visible_controls.h"

#include <cctype>
#include <cstring>

namespace host {

namespace {

bool is_c1(uint8_t byte) { return byte >= 0x80 && byte <= 0x9F; }

bool passes_as_control(uint8_t byte) {
    return byte == '\r' || byte == '\n' || byte == '\t' || byte == '\b' || byte == '\a';
}

void show_caret(uint8_t byte, std::string& out) {
    out += '^';
    out += static_cast<char>(byte == 0x7F ? '?' : byte + 0x40);
}

// ESC and the character the control stands for in 7 bits.
void show_c1(uint8_t byte, std::string& out) {
    show_caret(0x1B, out);
    out += static_cast<char>(byte - 0x40);
}

// The length of the UTF-8 character that `lead` starts, or 0 when it starts
// none (an ASCII byte, a continuation byte, or one never used in UTF-8).
uint8_t sequence_length(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether `byte` may stand at position `index` (1 or more) of a character
// that starts with `lead`: no overlong forms, no surrogates, nothing past
// U+10FFFF.
bool continues(uint8_t lead, uint8_t byte, uint8_t index) {
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (index == 1) {
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    return byte >= low && byte <= high;
}

// "UTF-8", "utf8" and the like, cased and written as they may be.
bool names_utf8(const char* set, size_t length) {
    std::string plain;
    for (size_t i = 0; i < length; ++i)
        if (set[i] != '-' && set[i] != '_') plain += static_cast<char>(std::tolower(static_cast<unsigned char>(set[i])));
    return plain == "utf8";
}

}  // namespace

bool locale_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang) {
    for (const char* name : {lc_all, lc_ctype, lang}) {
        if (name == nullptr || name[0] == '\0') continue;
        const char* dot = std::strchr(name, '.');
        if (dot == nullptr) return false;
        const char* modifier = std::strchr(dot, '@');
        return names_utf8(dot + 1, modifier != nullptr ? static_cast<size_t>(modifier - dot - 1) : std::strlen(dot + 1));
    }
    return false;
}

void VisibleControls::convert(const char* data, size_t length, std::string& out) {
    for (size_t i = 0; i < length; ++i) take(static_cast<uint8_t>(data[i]), out);
}

void VisibleControls::finish(std::string& out) {
    if (held_count_ > 0) release_broken(out);
}

void VisibleControls::take(uint8_t byte, std::string& out) {
    if (held_count_ > 0) {
        if (continues(held_[0], byte, held_count_)) {
            held_[held_count_++] = byte;
            if (held_count_ < length_) return;
            if (held_[0] == 0xC2 && is_c1(held_[1])) {
                show_c1(held_[1], out);  // a C1 control in its UTF-8 form
            } else {
                out.append(reinterpret_cast<const char*>(held_), held_count_);
            }
            held_count_ = 0;
            return;
        }
        release_broken(out);  // and the byte starts afresh
    }
    if (byte < 0x20) {
        if (passes_as_control(byte)) out += static_cast<char>(byte);
        else show_caret(byte, out);
    } else if (byte == 0x7F) {
        show_caret(byte, out);
    } else if (is_c1(byte)) {
        show_c1(byte, out);  // raw: it continues no character
    } else if (uint8_t n = utf8_ ? sequence_length(byte) : 0) {
        held_[0] = byte;
        held_count_ = 1;
        length_ = n;
    } else {
        out += static_cast<char>(byte);
    }
}

// The start of a character that did not go on as UTF-8: its lead byte is
// no control and passes; a byte after it in the C1 range is one.
void VisibleControls::release_broken(std::string& out) {
    out += static_cast<char>(held_[0]);
    for (uint8_t i = 1; i < held_count_; ++i) {
        if (is_c1(held_[i])) show_c1(held_[i], out);
        else out += static_cast<char>(held_[i]);
    }
    held_count_ = 0;
}

}  // namespace host
