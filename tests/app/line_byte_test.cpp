// The BIOS parameter byte that the summary builds from the options.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/link_settings.h"
#include "platform/host/posix/console_capture.h"

namespace {

// The options alone; line_byte_for adds the program's name before them and the file name after
// them.
struct Case {
    std::vector<std::string> options;
    uint16_t line_byte;
};

uint16_t line_byte_for(const std::vector<std::string>& options) {
    // The parser leaves its result in this global record, so it is reset for each call; otherwise
    // options from the call before would show through.
    link_settings = LinkSettings{0, 9600, 8, 1, 0, 0x00E3, 0};
    std::vector<std::string> words = {"kivro"};
    words.insert(words.end(), options.begin(), options.end());
    words.push_back("prog");
    std::vector<char*> argv;
    // Taken only once `words` is complete, because a later push_back could move the strings and
    // leave these pointers dangling.
    for (std::string& w : words) argv.push_back(w.data());
    char name[kNameBufferSize];
    host::console_capture_begin();
    parse_command_line(static_cast<int>(argv.size()), argv.data(), name);
    host::console_capture_end();
    return link_settings.line_byte;
}

// The byte holds the rate in bits 7-5, parity in 4-3, stop bits in 2 and data bits in 1-0. Thus
// 0x9E is 100 11 1 10: 1200 baud, even, 2 stop bits, 7 data bits. A bad value gives the bits of
// its default.
TEST(LineByte, FollowsTheOptionsAndDefaultsForBadValues) {
    const std::vector<Case> cases = {
        {{}, 0xE3},
        {{"-d=7"}, 0xE2},
        {{"-s=2"}, 0xE7},
        {{"-p=1"}, 0xEB},
        {{"-p=2"}, 0xFB},
        {{"-d=7", "-s=2", "-p=2", "-b=1200"}, 0x9E},
        {{"-d=7", "-s=2", "-p=1", "-b=110"}, 0x0E},
        {{"-b=150"}, 0x23},
        {{"-b=300"}, 0x43},
        {{"-b=600"}, 0x63},
        {{"-b=2400"}, 0xA3},
        {{"-b=4800"}, 0xC3},
        {{"-d=9", "-s=3", "-p=5"}, 0xE3},
        {{"-d=7", "-b=100"}, 0xE2},
        {{"-d=263"}, 0xE2},  // the low 8 bits of 263 are 7
    };
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& o : c.options) what += o + " ";
        EXPECT_EQ(line_byte_for(c.options), c.line_byte) << what;
    }
}

TEST(LineByte, OutOfRangeValuesStayInTheRecord) {
    // The returned byte is not needed here; the checks read the record that the call leaves
    // behind.
    line_byte_for({"-d=9", "-s=3", "-p=5", "-b=100", "-c=7"});
    EXPECT_EQ(link_settings.data_bits, 9);
    EXPECT_EQ(link_settings.stop_bits, 3);
    EXPECT_EQ(link_settings.parity, 5);
    EXPECT_EQ(link_settings.baud, 100);
    EXPECT_EQ(link_settings.port, 1);  // only the port is corrected
}

// The character after the letter is skipped whatever it is, so "b9600" gives 600. The result keeps
// the low 16 bits as a signed number: 99999999999 ends in 0xE7FF, which is -6145.
TEST(OptionValue, ConvertsFromTheThirdCharacter) {
    struct V {
        const char* token;
        int16_t value;
    };
    const V values[] = {
        {"b", 0},          {"b=", 0},          {"b=9600", 9600},   {"b:9600", 9600}, {"b9600", 600},
        {"b= \t\n\v\f\r7", 7}, {"b=+12", 12},  {"b=12x4", 12},     {"b=x", 0},       {"b=32767", 32767},
        {"b=32768", -32768}, {"b=65537", 1},   {"b=4294967297", 1}, {"b=99999999999", -6145},
    };
    for (const V& v : values) EXPECT_EQ(option_value(v.token), v.value) << v.token;
}

}  // namespace
