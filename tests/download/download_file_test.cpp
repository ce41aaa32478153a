// The download file: name completion, the open messages, and the text rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "download/download_file.h"
#include "platform/host/posix/console_capture.h"
#include "support/board_process.h"

namespace {

// Each test works in its own temporary folder as the current directory, so the bare names it
// writes and opens meet there. The current directory belongs to the whole process, so these tests
// cannot run side by side in threads.
class DownloadFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.dir().empty());
        ASSERT_EQ(chdir(dir_.dir().c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir("/"), 0); }  // the folder goes with the fixture

    static void write_file(const std::string& path, const std::string& bytes) {
        // Binary mode keeps CR and Ctrl-Z as given. The temporary stream closes at the end of the
        // statement, so the bytes are on disk before the file is opened for reading.
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // Opens `name` as the download does; the console's output and, when it
    // opened, every byte delivered.
    static std::string open_and_read(const std::string& name, std::string* delivered = nullptr) {
        char buffer[kNameBufferSize] = {};
        std::strncpy(buffer, name.c_str(), sizeof buffer - 1);
        // Only the open is captured, so the returned text is its message alone.
        host::console_capture_begin();
        FileHandle file = open_download_file(buffer);
        std::string output = host::console_capture_end();
        if (file != kNoFile) {
            std::string bytes;
            // The value is compared with kEndOfFile before it is narrowed to char; narrowed first,
            // a 0xFF byte could no longer be told from a negative end mark.
            for (int16_t b; (b = download_file_read(file)) != kEndOfFile;) bytes += static_cast<char>(b);
            EXPECT_EQ(download_file_read(file), kEndOfFile);  // and it stays ended
            download_file_close(file);
            if (delivered != nullptr) *delivered = bytes;
        }
        return output;
    }

    testing_support::TempDir dir_;
};

// Only the name's last part counts: a dot in a directory's name does not.
TEST_F(DownloadFile, CompletesANameWhoseLastPartHasNoDot) {
    ASSERT_EQ(mkdir("sub.d", 0700), 0);
    const std::string& dir = dir_.dir();
    const std::string here = dir.substr(dir.rfind('/') + 1);
    struct Case {
        std::string given;
        std::string opened;
    };
    const Case cases[] = {
        {"prog", "prog.hex"},
        {"prog.", "prog."},
        {"./prog", "./prog.hex"},
        {"sub.d/prog", "sub.d/prog.hex"},
        {"sub.d/prog.bas", "sub.d/prog.bas"},
        {"../" + here + "/prog", "../" + here + "/prog.hex"},
        {dir + "/sub.d/prog", dir + "/sub.d/prog.hex"},
    };
    for (const Case& c : cases) {
        // The file exists only under the completed name, so a name left uncompleted fails to open.
        // It is removed afterwards because "prog" and "./prog" complete to the same file, and a
        // leftover could hide a failure.
        write_file(c.opened, "x");
        EXPECT_EQ(open_and_read(c.given), "Downloading file \"" + c.opened + "\"\n") << c.given;
        unlink(c.opened.c_str());
    }
}

TEST_F(DownloadFile, SaysWhichFileItCannotOpen) {
    EXPECT_EQ(open_and_read("missing"), "ERROR - cannot open file \"missing.hex\"\n");
    // POSIX lets a directory be opened for reading, so a successful open alone does not prove
    // there is a file to download.
    ASSERT_EQ(mkdir("folder.hex", 0700), 0);
    EXPECT_EQ(open_and_read("folder"), "ERROR - cannot open file \"folder.hex\"\n");
}

TEST_F(DownloadFile, ANameThatWouldOverflowIsNotCutShort) {
    std::string name(124, 'n');  // with ".hex" it would need 128 characters
    // This is the name that cutting at 127 characters would give: 123 letters and ".hex". A
    // completion that shortened the name would find this file and report a download.
    write_file(name.substr(0, 123) + ".hex", "x");
    EXPECT_EQ(open_and_read(name), "ERROR - cannot open file \"" + name + "\"\n");
    // 123 + 4 = 127 characters, which leaves room for the terminating NUL; the file written above
    // is the one opened.
    std::string fits(123, 'n');
    EXPECT_EQ(open_and_read(fits), "Downloading file \"" + fits + ".hex\"\n");
}

TEST_F(DownloadFile, DeliversBytesUnderTheTextRules) {
    struct Case {
        const char* what;
        std::string file;
        std::string delivered;
    };
    const Case cases[] = {
        {"CR LF line ends", "ab\r\ncd\r\n", "ab\ncd\n"},
        {"a lone CR", "a\rb", "ab"},
        {"two CRs before a LF", "a\r\r\nb", "a\nb"},
        {"a CR at the very end", "ab\r", "ab"},
        {"Ctrl-Z after a CR", "a\r\x1a" "b", "a"},
        {"Ctrl-Z in the middle", "abc\x1a" "def\n", "abc"},
        {"0xFF and NUL are bytes like others", std::string("\xff\x00\x01\n", 4), std::string("\xff\x00\x01\n", 4)},
        {"an empty file", "", ""},
    };
    for (const Case& c : cases) {
        write_file("t.txt", c.file);
        // The marker shows that the empty file was really opened and delivered nothing.
        std::string delivered = "not opened";
        EXPECT_EQ(open_and_read("t.txt", &delivered), "Downloading file \"t.txt\"\n") << c.what;
        EXPECT_EQ(delivered, c.delivered) << c.what;
    }
}

TEST_F(DownloadFile, ReadsAcrossBlocks) {
    std::string file;
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        char c = static_cast<char>('A' + i % 26);
        file += c;
        expected += c;
        // 82 lone CRs go in, so 3082 bytes must come out as 3000.
        if (i % 37 == 0) file += "\r";  // lands on block edges now and then
    }
    write_file("big.txt", file);
    std::string delivered;
    // If the open fails, `delivered` stays empty and the comparison below fails.
    open_and_read("big.txt", &delivered);
    EXPECT_EQ(delivered, expected);
}

}  // namespace
