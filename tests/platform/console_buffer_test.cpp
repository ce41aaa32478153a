// Standard output's buffering, against a sink that records each write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/common/console_sink.h"
#include "platform/platform.h"

namespace {

bool sink_is_device = false;
std::vector<std::string> writes;

}  // namespace

bool console_sink_is_device() { return sink_is_device; }
void console_sink_write(const char* data, uint16_t length) { writes.emplace_back(data, length); }

// The buffer decides once, at its first write, whether it writes to a device;
// this binary runs the file case, the device case runs in its own binary.
TEST(ConsoleBuffer, WritesWholeBlocksToAFileAndTheRestWhenFlushed) {
    writes.clear();
    std::string text;
    for (int i = 0; i < 1300; ++i) text += static_cast<char>('a' + i % 26);
    for (char c : text) console_char(c);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].size(), 512u);
    EXPECT_EQ(writes[1].size(), 512u);
    console_flush();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[2].size(), 276u);
    EXPECT_EQ(writes[0] + writes[1] + writes[2], text);
    console_flush();
    EXPECT_EQ(writes.size(), 3u);  // nothing pending, nothing written
}
