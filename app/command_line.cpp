/*
 * Turns the arguments into link_settings and a file name and decides whether the run may go on.
 * Each argument passes through one static buffer and is either split and applied as an option or
 * kept as the file name, a later name replacing an earlier one. A bad argument does not end the
 * loop, so the rest are still read. The summary comes after the loop because it works on the
 * finished settings.
 */
#include "app/command_line.h"

#include "app/link_settings.h"
#include "app/settings_summary.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace {

// The argument being read and the option token split from it.
char argument_buffer[kNameBufferSize];
char token_buffer[kNameBufferSize];

bool is_delimiter(char c) { return c == '-' || c == '/'; }

// '-' always starts an option; '/' does unless the argument is a path to a
// file, which only the platform can tell.
bool is_option(const char* argument) {
    return argument[0] == '-' || (argument[0] == '/' && !argument_is_file_name(argument));
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char fold_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Acts on one option; returns 1 when its letter is not one of ours.
uint8_t apply_option(const char* token) {
    int16_t value = option_value(token);
    uint8_t low = static_cast<uint8_t>(value);
    switch (fold_lower(token[0])) {
    case 'a': link_settings.ascii_mode = 1; return 0;
    // A missing, zero or negative value leaves the field as it was and is not an error.
    case 'b': if (value > 0) link_settings.baud = value; return 0;
    case 'c': if (value > 0) link_settings.port = low; return 0;
    case 'd': if (value > 0) link_settings.data_bits = low; return 0;
    case 'p': if (value > 0) link_settings.parity = low; return 0;
    case 's': if (value > 0) link_settings.stop_bits = low; return 0;
    default: return 1;
    }
}

}  // namespace

uint8_t split_option_token(const char* argument, char* token) {
    while (is_delimiter(*argument)) ++argument;
    uint16_t n = 0;
    while (argument[n] != '\0' && !is_delimiter(argument[n])) {
        token[n] = argument[n];
        ++n;
    }
    token[n] = '\0';
    return n > 0;
}

int16_t option_value(const char* token) {
    if (token[0] == '\0' || token[1] == '\0') return 0;
    const char* p = token + 2;
    while (is_space(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    uint32_t total = 0;
    // The sum wraps instead of failing: "b=40000" gives 40000, whose low 16 bits read as -25536,
    // so apply_option leaves the rate alone.
    for (; *p >= '0' && *p <= '9'; ++p) total = total * 10u + static_cast<uint32_t>(*p - '0');
    if (negative) total = 0u - total;
    return static_cast<int16_t>(static_cast<uint16_t>(total));
}

uint8_t parse_command_line(int argc, char** argv, char* name) {
    name[0] = '\0';
    bool bad_option = false;
    bool name_too_long = false;
    for (int i = 1; i < argc; ++i) {
        if (text_copy(argument_buffer, kNameBufferSize, argv[i]) != 0) {
            // Cutting it short could name another file or another value.
            console_text("ERROR - ARGUMENT LONGER THAN 127 CHARACTERS\n");
            bad_option = true;
            // Tested on argv itself, since the copy failed. The flag keeps the missing-file
            // message from following an error already printed for the name.
            if (!is_option(argv[i])) name_too_long = true;
            continue;
        }
        if (is_option(argument_buffer)) {
            if (split_option_token(argument_buffer, token_buffer) == 0 ||
                apply_option(token_buffer) != 0)
                bad_option = true;
        } else {
            text_copy(name, kNameBufferSize, argument_buffer);
            name_too_long = false;
        }
    }
    // Skipped after a bad option; otherwise it must run before the download, because it settles
    // the port and line_byte.
    if (!bad_option) print_settings_summary();
    if (name[0] == '\0' && !name_too_long) console_text("ERROR - NO FILE SPECIFIED\n");
    return (bad_option || name[0] == '\0') ? 1 : 0;
}
