// Standard output to a terminal: every write goes out at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/common/console_sink.h"
#include "platform/platform.h"

namespace {

// Stands in for the output sink, says it is a device and keeps each write as an entry of its own,
// so that output held back or joined shows in the count.
std::vector<std::string> writes;

}  // namespace

bool console_sink_is_device() { return true; }
void console_sink_write(const char* data, uint16_t length) { writes.emplace_back(data, length); }

TEST(ConsoleBuffer, WritesEachCallAtOnceToADevice) {
    console_char('*');
    console_text("Downloading file \"x.hex\"\n");
    console_write("\r\n", 2);
    // Stops here on a wrong count, before the entries are indexed.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0], "*");
    EXPECT_EQ(writes[1], "Downloading file \"x.hex\"\n");
    EXPECT_EQ(writes[2], "\r\n");
}
