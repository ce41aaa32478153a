// The progress line over whole runs on the virtual PC, with a row of the
// test's own in place of the terminal's: what it counts, how often it is
// drawn, and that it is taken down before any message that ends the run.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/runtime/process.h"
#include "platform/host/runtime/progress_host.h"
#include "support/failing_file.h"
#include "tests/run/run_fixture.h"
#include "tests/virtual_pc/virtual_pc.h"

namespace run_test {
namespace {

using board::Personality;

struct Shown {
    uint64_t time_ns;
    std::string line;
};

// Marks on the console where the row is made and given back, so that a
// test sees them among the program's own output. Each is a line of its own,
// so that the console is at the start of a line after one where it was
// before it.
class RecordingRow final : public host::ProgressHost {
public:
    RecordingRow(std::vector<Shown>& shown, uint64_t& length, uint64_t& opened_ns)
        : shown_(shown), length_(length), opened_ns_(opened_ns) {}
    // A length the test gives stands for the file's own (/proc's files
    // have none).
    bool length(FileHandle file, uint64_t& bytes) override {
        if (length_ == 0) return host::file_length(file, bytes);
        bytes = length_;
        return true;
    }
    bool open_row() override {
        opened_ns_ = host::virtual_now_ns();
        console_text("[row]\n");
        return true;
    }
    void follow_window() override {}
    size_t row_width() override { return 79; }
    void show(const std::string& line) override { shown_.push_back({host::virtual_now_ns(), line}); }
    void close_row() override { console_text("[gone]\n"); }

private:
    std::vector<Shown>& shown_;
    uint64_t& length_;
    uint64_t& opened_ns_;
};

class Progress : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        host::install_progress_host(std::make_unique<RecordingRow>(shown_, length_, opened_ns_));
    }
    void TearDown() override {
        host::install_progress_host(nullptr);
        RunFixture::TearDown();
    }

    // `count` records of 16 bytes, CR LF line ends: 45 bytes a record.
    static std::string hex_records(int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += ":10000000000102030405060708090A0B0C0D0E0F78\r\n";
        return text + ":00000001FF\r\n";
    }

    std::vector<Shown> shown_;
    uint64_t length_ = 0;
    uint64_t opened_ns_ = 0;  // when the row was last made
};

const char kNotResponding[] = "Board NOT Responding... Press RESET and Try Again\n";

TEST_F(Progress, AnIntelHexDownloadCountsTheFilesBytesAtMostTenTimesASecond) {
    start_pc(board_config(Personality::loader));
    std::string file = hex_records(20);  // 913 bytes: about a second on the line
    write_file("t.hex", file);
    RunResult r = run("t", false);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, "\r\n*Downloading file \"t.hex\"\n[row]\n[gone]\n\r\n*Download Completed...\n");
    ASSERT_GE(shown_.size(), 8u);
    EXPECT_LE(shown_.size(), 11u);
    EXPECT_NE(shown_[0].line.find("t.hex ["), std::string::npos) << shown_[0].line;
    EXPECT_NE(shown_[0].line.find("   0%  0 of 913 bytes  0:00 elapsed, -:-- left"), std::string::npos)
        << shown_[0].line;
    for (size_t i = 1; i < shown_.size(); ++i)
        EXPECT_GE(shown_[i].time_ns - shown_[i - 1].time_ns, 100 * kMs) << shown_[i].line;
    // Carriage returns count as taken: the last line drawn is close to the end.
    EXPECT_NE(shown_.back().line.find(" of 913 bytes"), std::string::npos);
    EXPECT_GE(std::stoi(shown_.back().line.substr(shown_.back().line.find("] ") + 2)), 85);
}

// "1,234 of 5,678": the two counts of a line drawn.
bool counts_of(const std::string& line, uint64_t& done, uint64_t& total) {
    auto number_before = [&line](size_t end) {
        size_t start = line.find_last_of(' ', end - 1) + 1;
        std::string digits;
        for (size_t i = start; i < end; ++i)
            if (line[i] != ',') digits += line[i];
        return std::stoull(digits);
    };
    size_t of = line.find(" of ");
    if (of == std::string::npos) return false;
    done = number_before(of);
    size_t after = line.find(' ', of + 4);
    total = number_before(after);
    return true;
}

// A file that grows while it goes out: never more sent than the total
// says, which follows the file's length in bytes and what has gone in
// lines.
TEST_F(Progress, AFileThatGrowsWhileItGoesOutNeverShowsMoreThanItsTotal) {
    struct Case {
        const char* what;
        bool ascii;
        std::string file;
        std::string more;
        uint64_t last_total;
    };
    const std::string records = hex_records(20);
    const std::string without_end = records.substr(0, records.size() - 13);  // the end record comes later
    const Case cases[] = {
        {"Intel HEX, in bytes", false, without_end, records, without_end.size() + records.size()},
        {"ASCII, in lines", true, "10 A=1\n20 B=2\n30 C=3\n", "40 D=4\n50 E=5\n60 F=6\n70 G=7\n", 7},
    };
    for (const Case& c : cases) {
        shown_.clear();
        start_pc(board_config(c.ascii ? Personality::basic : Personality::loader));
        const std::string name = c.ascii ? "g.bas" : "g.hex";
        write_file(name, c.file);
        host::virtual_at(120 * kMs, [&] { std::ofstream(name, std::ios::binary | std::ios::app) << c.more; });
        RunResult r = run(name, c.ascii);
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.console;
        ASSERT_FALSE(shown_.empty()) << c.what;
        uint64_t done = 0, total = 0;
        for (const Shown& s : shown_) {
            ASSERT_TRUE(counts_of(s.line, done, total)) << s.line;
            EXPECT_LE(done, total) << c.what << ": " << s.line;
        }
        EXPECT_EQ(total, c.last_total) << c.what << ": " << shown_.back().line;
    }
}

// The lines are those the download's reader sends: a last one without a
// line feed counts, nothing after a Ctrl-Z does.
TEST_F(Progress, AnAsciiDownloadCountsTheLinesItSends) {
    struct Case {
        const char* what;
        std::string file;
        const char* total;  // in every line drawn
        const char* last;   // in the last, "" where the profile decides
    };
    const Case cases[] = {
        {"a last line without a line feed", "10 A=1\r\n20 B=2\r\n30 C=3\r\n40 D=4", " of 4 lines", "  3 of 4 lines"},
        {"a Ctrl-Z after two lines", std::string("10 PRINT 1\r\n20 END\r\n\x1a" "30 X=1\r\n"), " of 2 lines", ""},
    };
    for (const Case& c : cases) {
        shown_.clear();
        start_pc(board_config(Personality::basic));
        write_file("p.bas", c.file);
        RunResult r = run("p.bas", true);
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_NE(r.console.find("Downloading file \"p.bas\"\n[row]\n10 "), std::string::npos) << c.what << r.console;
        EXPECT_NE(r.console.find("[gone]\n\r\n>Download Completed...\n"), std::string::npos) << c.what << r.console;
        ASSERT_FALSE(shown_.empty()) << c.what;
        EXPECT_NE(shown_.front().line.find("  0 of "), std::string::npos) << c.what << ": " << shown_.front().line;
        for (const Shown& s : shown_) EXPECT_NE(s.line.find(c.total), std::string::npos) << c.what << ": " << s.line;
        EXPECT_NE(shown_.back().line.find(c.last), std::string::npos) << c.what << ": " << shown_.back().line;
    }
}

// A file of several looks of the count is counted in the pauses while it
// goes out, not all at once when the row is made: the first line comes
// later than the row, and every line drawn has the whole count.
TEST_F(Progress, ALongProgramIsCountedWhileItGoesOut) {
    start_pc(board_config(Personality::basic));
    std::string file;
    for (int i = 0; i < 200000; ++i) file += "1 A\n";  // 800,000 bytes
    write_file("long.bas", file);
    host::virtual_at(2000 * kMs, [] { host::request_interruption(); });
    RunResult r = run("long.bas", true);
    EXPECT_EQ(r.status, 255);
    ASSERT_FALSE(shown_.empty()) << r.console;
    EXPECT_GT(shown_.front().time_ns, opened_ns_) << shown_.front().line;
    for (const Shown& s : shown_) EXPECT_NE(s.line.find(" of 200,000 lines"), std::string::npos) << s.line;
}

// Each way a transfer can end early: the row goes before the message.
TEST_F(Progress, TheRowIsGoneBeforeTheMessageThatEndsTheRun) {
    struct Case {
        const char* what;
        Personality personality;
        board::Faults faults;
        const char* abort_message;  // for an abort half a second in: a lost line's message, "" Ctrl-C, "none" no abort
        const char* after_gone;     // what the console shows right after the row is gone
    };
    board::Faults silent_after_first_line;
    silent_after_first_line.stop_after_lines = 2;
    board::Faults silent_loader;
    silent_loader.stop_after_records = 5;
    const Case cases[] = {
        {"silent during an ASCII download", Personality::basic, silent_after_first_line, "none", kNotResponding},
        {"silent at the final handshake", Personality::loader, silent_loader, "none",
         "Board NOT Responding... Press RESET on Board\n"},
        {"interrupted (Ctrl-C)", Personality::loader, {}, "", "\nKivro Interrupted... Serial Port Closed\n"},
        {"the line lost", Personality::loader, {}, "kivro: COM1 is test: line lost: gone",
         "kivro: COM1 is test: line lost: gone\n\nSerial Line Lost... Serial Port Closed\n"},
    };
    for (const Case& c : cases) {
        start_pc(board_config(c.personality, c.faults));
        write_file("p.bas", "10 A=1\n20 B=2\n30 C=3\n");
        write_file("t.hex", hex_records(40));
        std::string message = c.abort_message;
        const std::string after_gone = c.after_gone;
        if (message != "none")
            host::virtual_at(500 * kMs, [message] {
                if (message.empty()) host::request_interruption();
                else host::request_abort(message);  // a line lost
            });
        RunResult r = run(c.personality == Personality::basic ? "p.bas" : "t.hex", c.personality == Personality::basic);
        EXPECT_EQ(r.status, 255) << c.what;
        size_t gone = r.console.find("[gone]\n");
        ASSERT_NE(gone, std::string::npos) << c.what << ": " << r.console;
        EXPECT_EQ(r.console.compare(gone + 7, after_gone.size(), after_gone), 0) << c.what << ": " << r.console;
        EXPECT_EQ(r.console.find("[gone]", gone + 1), std::string::npos) << c.what << ": given back twice";
    }
}

TEST_F(Progress, TheRowIsGoneBeforeAReadErrorIsReported) {
    start_pc(board_config(Personality::loader));
    testing_support::FileFailingLater file("bad.hex", 3 * 512);
    ASSERT_TRUE(file.ready());
    length_ = file.content().size();
    host::virtual_at(100 * kMs, [&file] { file.fail(); });  // after the first block's read
    RunResult r = run("bad", false);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.console, "\r\n*Downloading file \"bad.hex\"\n[row]\n[gone]\n\nERROR - cannot read file \"bad.hex\"\n");
}

TEST_F(Progress, NoLineForAProgramWithoutLines) {
    for (const char* file : {"", "\x1a" "10 A=1\n"}) {
        shown_.clear();
        start_pc(board_config(Personality::basic));
        write_file("e.bas", file);
        RunResult r = run("e.bas", true);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(shown_.empty()) << r.console;
    }
}

}  // namespace
}  // namespace run_test
