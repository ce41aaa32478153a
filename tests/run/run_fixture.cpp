/*
 * Runs the program's download code inside the test process. A test starts the virtual PC and
 * writes its files, then run() fills the program's global settings, calls run_download and gathers
 * the status, console text and end time. line_bytes() and line_text() read the virtual PC's log of
 * COM1.
 */
#include "tests/run/run_fixture.h"

#include <unistd.h>

#include <fstream>

#include "app/link_settings.h"
#include "app/run_download.h"
#include "platform/text.h"
#include "platform/host/posix/console_capture.h"
#include "platform/host/runtime/process.h"
#include "tests/virtual_pc/virtual_pc.h"

namespace run_test {

void RunFixture::SetUp() {
    ASSERT_FALSE(dir_.dir().empty());
    // Tests name their files without a folder, so write_file and the program both find them here.
    ASSERT_EQ(chdir(dir_.dir().c_str()), 0);
}

void RunFixture::TearDown() {
    host::virtual_pc_stop();
    ASSERT_EQ(chdir("/"), 0);  // the folder goes with the fixture
}

board::Config RunFixture::board_config(board::Personality personality, board::Faults faults) {
    board::Config config;
    config.personality = personality;
    config.faults = faults;
    return config;
}

void RunFixture::start_pc(const std::optional<board::Config>& com1) { host::virtual_pc_start({com1, std::nullopt}); }

void RunFixture::write_file(const std::string& name, const std::string& bytes) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a run opens it.
    std::ofstream(name, std::ios::binary) << bytes;
}

RunResult RunFixture::run(const std::string& name, bool ascii_mode, uint16_t line_byte, uint8_t port) {
    link_settings = LinkSettings{port, 9600, 8, 1, 0, line_byte, static_cast<uint16_t>(ascii_mode ? 1 : 0)};
    EXPECT_EQ(text_copy(file_name, kNameBufferSize, name.c_str()), 0);
    RunResult result;
    host::console_capture_begin();
    result.status = host::run_in_process([] { return static_cast<int>(run_download()); });
    result.console = host::console_capture_end();
    result.ended_ns = host::virtual_now_ns();
    return result;
}

std::vector<board::TimedByte> RunFixture::line_bytes() {
    std::vector<board::TimedByte> bytes = host::virtual_line_log(1);
    // EXPECT does not leave the function, so the erase below needs its own check for an empty log.
    EXPECT_FALSE(bytes.empty());
    if (!bytes.empty()) bytes.erase(bytes.begin());  // the first handshake's CR
    return bytes;
}

std::string RunFixture::line_text() {
    std::string text;
    for (const board::TimedByte& b : line_bytes()) text += static_cast<char>(b.byte);
    return text;
}

size_t nth(const std::vector<board::TimedByte>& bytes, uint8_t byte, int n) {
    // The count drops only on a match: with n = 1 the first match lowers it to 0 and the second is
    // returned.
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i].byte == byte && n-- == 0) return i;
    ADD_FAILURE() << "byte " << int(byte) << " not on the line";
    return 0;
}

}  // namespace run_test
