// Arbitrary argument vectors through the command-line parser and the
// settings summary. The input is split at NUL bytes into arguments; each
// call starts from fresh settings. An independent model of the option rules
// says what the settings, the line byte and the result must be.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/link_settings.h"
#include "platform/host/posix/console_capture.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// The line byte 0xE3 agrees with the rest: 9600 baud gives 0xE0, and 8 data bits, 1 stop bit and
// no parity give 3.
const LinkSettings kDefaults = {0, 9600, 8, 1, 0, 0x00E3, 0};

// Once bad is set, the settings and name are no longer compared with the parser's.
struct Expected {
    LinkSettings settings = kDefaults;
    bool bad = false;
    std::string name;
};

bool is_delimiter(char c) { return c == '-' || c == '/'; }

// The number starts at index 2, after the letter and one character that is not checked, so "c=1"
// gives 1. It keeps the low 16 bits as a signed value: 65537 gives 1, and 40000 gives -25536,
// which the options ignore.
int16_t value_of(const std::string& token) {
    if (token.size() < 3) return 0;
    // strchr would also match a NUL, but the arguments were split at NUL bytes, so none can be
    // here.
    size_t i = 2;
    while (i < token.size() && std::strchr(" \t\n\v\f\r", token[i]) != nullptr) ++i;
    if (i < token.size() && token[i] == '+') ++i;  // a '-' would have ended the token
    uint32_t total = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) total = total * 10u + uint32_t(token[i] - '0');
    return static_cast<int16_t>(static_cast<uint16_t>(total));
}

void apply(const std::string& argument, Expected& e) {
    size_t start = argument.find_first_not_of("-/");
    if (start == std::string::npos) {
        e.bad = true;
        return;
    }
    // Only the first option in an argument counts: "-c=1-b=300" sets the port and leaves the baud
    // rate alone.
    std::string token = argument.substr(start, argument.find_first_of("-/", start) - start);
    int16_t value = value_of(token);
    // The test for a positive value uses all 16 bits but the low byte is stored, so "-c=258"
    // selects port 2.
    uint8_t low = static_cast<uint8_t>(value);
    char letter = token[0] >= 'A' && token[0] <= 'Z' ? char(token[0] - 'A' + 'a') : token[0];
    LinkSettings& s = e.settings;
    switch (letter) {
    case 'a': s.ascii_mode = 1; break;
    case 'b': if (value > 0) s.baud = value; break;
    case 'c': if (value > 0) s.port = low; break;
    case 'd': if (value > 0) s.data_bits = low; break;
    case 'p': if (value > 0) s.parity = low; break;
    case 's': if (value > 0) s.stop_bits = low; break;
    default: e.bad = true;
    }
}

// The table index goes into bits 5 to 7: 1200 is index 4, giving 0x80. An unlisted rate gets the
// code of 9600.
uint16_t rate_code(int16_t baud) {
    const int16_t rates[] = {110, 150, 300, 600, 1200, 2400, 4800, 9600};
    for (uint16_t i = 0; i < 8; ++i)
        if (rates[i] == baud) return uint16_t(i << 5);
    return 0xE0;
}

// The length limit covers options and names alike. A later plain argument replaces an earlier one,
// and an empty one clears the name.
Expected model(const std::vector<std::string>& arguments) {
    Expected e;
    for (const std::string& argument : arguments) {
        if (argument.size() > kNameBufferSize - 1) {
            e.bad = true;  // refused rather than cut short
        } else if (!argument.empty() && is_delimiter(argument[0])) {
            apply(argument, e);
        } else {
            e.name = argument;
        }
    }
    LinkSettings& s = e.settings;
    if (!e.bad) {
        if (s.port != 1 && s.port != 2) s.port = 1;
        // The parts occupy separate bits, so adding them combines them: 7 data bits, 2 stop bits,
        // parity 2 and 1200 baud give 2 + 4 + 0x18 + 0x80 = 0x9E.
        s.line_byte = uint16_t((s.data_bits == 7 ? 2 : 3) + (s.stop_bits == 2 ? 4 : 0) +
                               (s.parity == 1 ? 0x08 : s.parity == 2 ? 0x18 : 0) + rate_code(s.baud));
    }
    return e;
}

bool same(const LinkSettings& a, const LinkSettings& b) {
    return a.port == b.port && a.baud == b.baud && a.data_bits == b.data_bits && a.stop_bits == b.stop_bits &&
           a.parity == b.parity && a.line_byte == b.line_byte && a.ascii_mode == b.ascii_mode;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments;
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    // A trailing NUL therefore yields a last, empty argument, while empty input yields none.
    if (size > 0) arguments.push_back(current);

    std::vector<std::string> words = {"kivro"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers refer into the strings, so words must not change from here on.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    // Exactly the buffer's size on the heap, so a write past it is caught.
    std::vector<char> name(kNameBufferSize, 'x');
    // This global outlives the call, so the previous input's settings must be wiped.
    link_settings = kDefaults;
    host::console_capture_begin();
    uint8_t result = parse_command_line(static_cast<int>(words.size()), argv.data(), name.data());
    std::string output = host::console_capture_end();

    Expected e = model(arguments);
    // The buffer was filled with 'x', so a NUL found here was written by the parser. This must
    // hold before the name is compared as a C string.
    FUZZ_CHECK(std::memchr(name.data(), 0, name.size()) != nullptr, "the file name is terminated in its buffer");
    FUZZ_CHECK(link_settings.line_byte <= 0xFF, "the line byte fits the BIOS call");
    bool summary = output.find("\nCurrently Selected Options:\n") != std::string::npos;
    FUZZ_CHECK(summary == !e.bad, "the summary is printed exactly when no option was bad");
    FUZZ_CHECK(result == ((e.bad || e.name.empty()) ? 1 : 0), "accepted exactly when all options are good and a file is named");
    if (!e.bad) {
        FUZZ_CHECK(same(link_settings, e.settings), "the settings follow the options");
        FUZZ_CHECK(e.name == name.data(), "the last plain argument is the file name");
        // The message is 26 characters long, and the size test keeps the subtraction from wrapping
        // on shorter output.
        bool no_file = output.size() >= 26 && output.compare(output.size() - 26, 26, "ERROR - NO FILE SPECIFIED\n") == 0;
        FUZZ_CHECK(no_file == e.name.empty(), "a missing file name is reported last");
    }
    return 0;
}
