// The argument list, from what DOS leaves in the PSP.
//
// The command tail at PSP:80h is a length byte and at most 127 characters;
// it is split on blanks and tabs, without quoting, as DOS programs commonly
// do. The program's own path follows the environment block (DOS 3 and
// later); without one the name is "KIVRO".
#include "platform/dos/runtime.h"

namespace {

const uint16_t kTailOffset = 0x80;
const uint16_t kEnvironmentSegment = 0x2C;  // a word in the PSP
const uint16_t kMaxArguments = 64;          // 127 characters give at most 64 words
const uint16_t kPathSize = 128;

char tail[128];
char path[kPathSize];
char* arguments[kMaxArguments + 2];  // the path, the words, a null

// The PSP is at offset 0 of our segment; reading it through a pointer the
// compiler cannot see as a constant keeps it from doubting the address.
const uint8_t* psp() {
    const uint8_t* base;
    asm("xorl %0, %0" : "=r"(base));
    return base;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The path after the environment's strings: "NAME=value\0"..., "\0", a word
// count, then the path. False when there is none to be found.
bool program_path() {
    const uint8_t* p = psp();
    uint16_t segment = static_cast<uint16_t>(p[kEnvironmentSegment] | p[kEnvironmentSegment + 1] << 8);
    if (segment == 0) return false;
    // The block is at most 32 KB; a missing terminator ends the search there.
    uint16_t at = 0;
    while (far_byte(segment, at) != 0) {
        while (far_byte(segment, at) != 0)
            if (++at >= 0x8000) return false;
        ++at;
    }
    ++at;  // past the empty string that ends the list
    if (far_byte(segment, at) == 0 && far_byte(segment, static_cast<uint16_t>(at + 1)) == 0) return false;
    at = static_cast<uint16_t>(at + 2);
    uint16_t n = 0;
    for (char c; (c = static_cast<char>(far_byte(segment, static_cast<uint16_t>(at + n)))) != '\0';) {
        if (n + 1 >= kPathSize) return false;
        path[n++] = c;
    }
    path[n] = '\0';
    return n > 0;
}

}  // namespace

uint8_t far_byte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("pushw %%es\n\t"
                 "movw %w1, %%es\n\t"
                 "movb %%es:(%%bx), %b0\n\t"
                 "popw %%es"
                 : "=q"(value)
                 : "r"(segment), "b"(offset)
                 : "memory");
    return value;
}

int program_arguments(char**& argv) {
    const uint8_t* p = psp();
    uint16_t length = p[kTailOffset];
    if (length > 127) length = 127;
    for (uint16_t i = 0; i < length; ++i) tail[i] = static_cast<char>(p[kTailOffset + 1 + i]);
    tail[length] = '\0';

    int argc = 0;
    arguments[argc++] = program_path() ? path : const_cast<char*>("KIVRO");
    for (uint16_t i = 0; i < length;) {
        while (i < length && is_blank(tail[i])) tail[i++] = '\0';
        if (i == length) break;
        arguments[argc++] = &tail[i];
        while (i < length && !is_blank(tail[i])) ++i;
    }
    arguments[argc] = nullptr;
    argv = arguments;
    return argc;
}
