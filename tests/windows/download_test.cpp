// Whole downloads by kivro.exe and kivro-short.exe under Wine to kivro-board
// on a pty that the prefix maps to a COM port, in real time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/loader_answers.h"
#include "support/wine_prefix.h"
#include "support/workload.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::BoardProcess;
using testing_support::Output;
using testing_support::ProgramResult;
using testing_support::ProgramRun;
using testing_support::with_crlf;
using testing_support::WinePrefix;

const std::string kExamples = KIVRO_EXAMPLES_DIR;

std::string banner(const std::string& options) {
    return "\nKivro Version 1.00 -- BETA version\n"
           "Free software from the Kivro developers, with no warranty of any kind\n"
           "\nCurrently Selected Options:\n Serial Port 1 " +
           options + "\n";
}
const std::string kDefaults = " 8 Data Bits,  1 Stop Bit,  No Parity,  9600 Baud";

std::string blink_as_loaded() { return testing_support::loaded_records(kExamples + "/blink.hex"); }

// What a DCB holds of a tty's settings, which Wine maps to termios: the
// rest it sets raw whatever the DCB says.
bool same_settings(const termios& a, const termios& b) {
    const tcflag_t frame = CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS;
    return (a.c_cflag & frame) == (b.c_cflag & frame) && cfgetospeed(&a) == cfgetospeed(&b);
}

// Standard output that nobody reads: a pipe of one page, so that a board's
// chatter fills it within seconds.
struct UnreadPipe {
    static const int kSize = 4096;
    int read_end = -1;
    int write_end = -1;
    UnreadPipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0 || fcntl(fds[1], F_SETPIPE_SZ, kSize) != kSize) return;
        read_end = fds[0];
        write_end = fds[1];
    }
    ~UnreadPipe() {
        for (int fd : {read_end, write_end})
            if (fd >= 0) close(fd);
    }
    int held() const {
        int n = -1;
        ioctl(read_end, FIONREAD, &n);
        return n;
    }
    // Reads until `text` has come; then nobody does.
    bool read_until(const std::string& text, std::chrono::seconds patience) {
        std::string seen;
        auto deadline = Clock::now() + patience;
        while (seen.find(text) == std::string::npos && Clock::now() < deadline) {
            pollfd p = {read_end, POLLIN, 0};
            char block[512];
            ssize_t n = poll(&p, 1, 100) > 0 ? read(read_end, block, sizeof block) : 0;
            if (n < 0 || (n == 0 && p.revents != 0)) return false;
            seen.append(block, static_cast<size_t>(n));
        }
        return seen.find(text) != std::string::npos;
    }
    // Until it holds all it can take, so that the next write stays blocked.
    bool fill_up(std::chrono::seconds patience) {
        auto deadline = Clock::now() + patience;
        while (held() < kSize && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return held() == kSize;
    }
};

class WindowsDownload : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wine_.missing().empty()) GTEST_SKIP() << wine_.missing();
    }

    // A board on a new pty where COM1 (or COMn) leads, its reports in the
    // session's folder.
    void start_board(std::vector<std::string> options, int port = 1) {
        for (const char* o : {"--pty", "--link"}) options.push_back(o);
        options.push_back(wine_.port_link(port));
        for (std::string report : {"--hex-out", "--program-out"}) {
            options.push_back(report);
            options.push_back(wine_.path(report.substr(2)));
        }
        board_ = std::make_unique<BoardProcess>(options);
        ASSERT_FALSE(board_->address().empty()) << board_->errors();
    }

    // Stops the board, so that it writes its reports.
    void stop_board() { EXPECT_EQ(board_->stop(), 0) << board_->errors(); }

    // As a terminal's shell starts it, the progress line wanted: to a pipe
    // or a file, not one byte of it.
    ProgramRun kivro(const std::string& exe, std::vector<std::string> args, std::vector<std::string> env = {}) {
        env.insert(env.begin(), {"TERM=xterm", "KIVRO_PROGRESS=on"});
        ProgramRun run = wine_.run(exe, args, env);
        run.directory = kExamples;
        return run;
    }

    WinePrefix& wine_ = WinePrefix::get();
    std::unique_ptr<BoardProcess> board_;
};

TEST_F(WindowsDownload, AnIntelHexFileWithTheLineGivenBack) {
    start_board({"--loader"});
    termios before = {};
    ASSERT_TRUE(testing_support::device_settings(wine_.port_link(1), before));
    ProgramResult r = testing_support::run_program(kivro(KIVRO_EXE, {"blink", "-c=1"}));
    termios after = {};
    ASSERT_TRUE(testing_support::device_settings(wine_.port_link(1), after));
    stop_board();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(testing_support::with_loader_answers_settled(r.output),
              with_crlf(banner(kDefaults) + " Downloading Intel Hex file\n\r\n*Downloading file \"blink.hex\"\n") +
                  testing_support::kLoaderAnswers + "Download Completed...\r\n");
    EXPECT_EQ(testing_support::read_file(wine_.path("hex-out")), blink_as_loaded());
    EXPECT_TRUE(same_settings(before, after));
}

// Each profile, one to a file and one to a pipe. (To a Linux terminal,
// Wine's console draws the text with escape sequences of its own.)
TEST_F(WindowsDownload, ABasicProgramWithEachProfile) {
    for (const char* exe : {KIVRO_EXE, KIVRO_SHORT_EXE}) {
        start_board({"--basic"});
        ProgramRun run = kivro(exe, {"count.bas", "-a", "/c=1"});
        ProgramResult r = exe == std::string(KIVRO_EXE) ? testing_support::run_to_file(run, wine_.path("output"))
                                                        : testing_support::run_program(run);
        stop_board();
        std::string program = testing_support::read_file(kExamples + "/count.bas");
        std::string typed;  // each line as the interpreter echoes it, then its prompt
        for (const std::string& line : testing_support::lines_of(program)) typed += line + "\r\n>";
        EXPECT_EQ(r.status, 0) << exe;
        EXPECT_EQ(r.output, with_crlf(banner(kDefaults) + " Downloading ASCII file\n\r\n>Downloading file \"count.bas\"\n" +
                                      typed + "\r\n>Download Completed...\n"))
            << exe;
        EXPECT_EQ(testing_support::read_file(wine_.path("program-out")), program) << exe;
    }
}

// Above COM9 a port is reached only as \\.\COMn; either spelling works.
TEST_F(WindowsDownload, PortsAboveNine) {
    for (const char* name : {"COM12", "\\\\.\\COM12"}) {
        start_board({"--loader"}, 12);
        ProgramResult r =
            testing_support::run_program(kivro(KIVRO_EXE, {"blink", "-c=1"}, {std::string("KIVRO_COM1=") + name}));
        stop_board();
        EXPECT_EQ(r.status, 0) << name << ": " << r.output;
        EXPECT_EQ(testing_support::read_file(wine_.path("hex-out")), blink_as_loaded()) << name;
    }
}

// The rate and stop bits reach the device while the run holds it (a pty
// carries no parity or 7-bit words, so those are not seen there). The run's
// output to a pipe comes only as it ends, so the device is watched
// throughout instead.
TEST_F(WindowsDownload, TheLineTakesTheCommandLinesFrame) {
    start_board({"--loader"});
    std::atomic<bool> running{true};
    termios during = {};
    bool seen = false;
    std::thread watch([&] {
        termios now = {};
        while (running.load() && !seen) {
            if (testing_support::device_settings(wine_.port_link(1), now) &&
                cfgetospeed(&now) == static_cast<speed_t>(B2400)) {
                during = now;
                seen = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    ProgramResult r = testing_support::run_program(kivro(KIVRO_EXE, {"blink", "-c=1", "-b=2400", "-s=2"}));
    running.store(false);
    watch.join();
    stop_board();
    EXPECT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(seen) << "the device never ran at 2400 baud";
    EXPECT_NE(during.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(during.c_cflag & CRTSCTS, 0u);
}

// A name without a dot in its last part gets ".hex"; on Windows, as on DOS,
// '\\', '/' and ':' end the parts before it.
TEST_F(WindowsDownload, AMissingFile) {
    const char* const kNames[][2] = {{"nothere", "nothere.hex"},
                                     {"boards.v2\\nothere", "boards.v2\\nothere.hex"},
                                     {"C:nothere", "C:nothere.hex"}};
    for (const auto& name : kNames) {
        start_board({"--loader"});
        ProgramResult r = testing_support::run_program(kivro(KIVRO_EXE, {"-c=1", name[0]}));
        stop_board();
        EXPECT_EQ(r.status, 255) << name[0];
        std::string said = "\r\n*ERROR - cannot open file \"" + std::string(name[1]) + "\"\n\nERROR IN COMMAND LINE OPTIONS\n";
        EXPECT_NE(r.output.find(with_crlf(said)), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Download Completed"), std::string::npos) << name[0];
    }
}

TEST_F(WindowsDownload, ASilentBoard) {
    start_board({"--silent"});
    ProgramResult r = testing_support::run_program(kivro(KIVRO_EXE, {"-c=1", "blink"}));
    stop_board();
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.output, with_crlf(banner(kDefaults) + " Downloading Intel Hex file\n" +
                                  "Board NOT Responding... Press RESET on Board\nKivro Terminates...\n" +
                                  "Board NOT Responding... Press RESET and Try Again\n"));
}

// A board that answers a CR at length: four CR LF bytes, 6 ms of silence
// and four more before its prompt, past the window at 9600; and the same
// without the prompt.
TEST_F(WindowsDownload, ATalkativeBoardIsHeardOut) {
    const std::string kShape = "\\r\\n\\r\\n{6ms}\\r\\n\\r\\n";
    const std::string kBlankLines = "\r\n\r\n\r\n\r\n";
    struct Case {
        const char* what;
        std::vector<std::string> board;
        const char* exe;
        std::vector<std::string> args;
        int status;
        std::string begins;  // after the banner
        std::string ends;
    };
    const std::vector<Case> cases = {
        {"Intel HEX", {"--loader", "--answer", kShape}, KIVRO_EXE, {"blink", "-c=1"}, 0,
         " Downloading Intel Hex file\n" + kBlankLines + "*Downloading file", "*Download Completed...\n"},
        {"ASCII", {"--basic", "--answer", kShape}, KIVRO_SHORT_EXE, {"count.bas", "-a", "/c=1"}, 0,
         " Downloading ASCII file\n" + kBlankLines + ">Downloading file", kBlankLines + ">Download Completed...\n"},
        {"no prompt", {"--loader", "--no-prompt", "--answer", kShape}, KIVRO_EXE, {"blink", "-c=1"}, 255,
         " Downloading Intel Hex file\n" + kBlankLines + "Board NOT Responding... Press RESET and Try Again\n",
         "Try Again\n"},
    };
    for (const Case& c : cases) {
        start_board(c.board);
        ProgramResult r = testing_support::run_program(kivro(c.exe, c.args));
        stop_board();
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.output;
        std::string begins = with_crlf(banner(kDefaults) + c.begins);
        std::string ends = with_crlf(c.ends);
        EXPECT_EQ(r.output.compare(0, begins.size(), begins), 0) << c.what << "\n" << r.output;
        EXPECT_TRUE(r.output.size() >= ends.size() &&
                    r.output.compare(r.output.size() - ends.size(), ends.size(), ends) == 0)
            << c.what << "\n" << r.output;
    }
}

// What Windows says of a port that another program holds; under Wine a
// device that cannot be opened for writing gives it.
TEST_F(WindowsDownload, APortThatCannotBeHad) {
    ASSERT_EQ(mkdir(wine_.port_link(2).c_str(), 0700), 0);
    ProgramResult r = testing_support::run_program(kivro(KIVRO_EXE, {"-c=2", "blink"}));
    rmdir(wine_.port_link(2).c_str());
    EXPECT_EQ(r.status, 1);
    const std::string line = "\r\nkivro: COM2 is COM2: cannot open: ";
    size_t at = r.output.find(line);
    ASSERT_NE(at, std::string::npos) << r.output;
    std::string reason = r.output.substr(at + line.size());
    EXPECT_NE(reason.find("denied\r\n"), std::string::npos) << reason;
    EXPECT_EQ(reason.find("\r\n"), reason.size() - 2) << reason;  // one line, the last
}

// Ctrl-C (Wine makes SIGINT a console control event) once the first block
// of output is in, lines into the file: the port given back with its
// settings, what was pending written, status 255.
TEST_F(WindowsDownload, InterruptedInTheMiddle) {
    start_board({"--basic"});
    termios before = {};
    ASSERT_TRUE(testing_support::device_settings(wine_.port_link(1), before));
    ProgramRun run = kivro(KIVRO_SHORT_EXE, {"count.bas", "-a", "-c=1"});
    run.on_output = [](const std::string& so_far, int pid) {
        if (so_far.find("Downloading file") == std::string::npos) return false;
        kill(pid, SIGINT);
        return true;
    };
    ProgramResult r = testing_support::run_program(run);
    termios after = {};
    ASSERT_TRUE(testing_support::device_settings(wine_.port_link(1), after));
    stop_board();
    EXPECT_EQ(r.status, 255);
    const std::string interrupted = "\r\nKivro Interrupted... Serial Port Closed\r\n";
    ASSERT_GT(r.output.size(), interrupted.size());
    EXPECT_EQ(r.output.substr(r.output.size() - interrupted.size()), interrupted) << r.output;
    EXPECT_EQ(r.output.find("Download Completed"), std::string::npos);
    EXPECT_TRUE(same_settings(before, after));
}

// Where the adapter's driver keeps its latency timer in the registry, the
// handshake allows for it: a board whose answers an adapter holds for 90 ms
// is past the least allowance (40 ms) and within a 120 ms timer's. The
// driver names the port as COMn, whichever way the user does.
TEST_F(WindowsDownload, TheAdaptersLatencyTimerFromTheRegistry) {
    const std::string adapter =
        "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_6001+KIVRO01A";
    const std::string no_timer = "[-" + adapter + "]\r\n";
    struct Case {
        const char* registry_port;  // nullptr: no timer
        const char* user_port;
        int port;
    };
    const Case cases[] = {{nullptr, "COM1", 1}, {"COM1", "COM1", 1}, {"COM12", "\\\\.\\com12", 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user_port);
        std::string timer = c.registry_port == nullptr ? "" : "[" + adapter + "\\0000\\Device Parameters]\r\n\"PortName\"=\"" +
                                                                  c.registry_port + "\"\r\n\"LatencyTimer\"=dword:00000078\r\n";
        ASSERT_TRUE(wine_.write_registry(no_timer + timer));
        start_board({"--loader", "--line-latency", "90ms"}, c.port);
        ProgramResult r =
            testing_support::run_program(kivro(KIVRO_EXE, {"blink", "-c=1"}, {std::string("KIVRO_COM1=") + c.user_port}));
        stop_board();
        bool allowed = c.registry_port != nullptr;
        EXPECT_EQ(r.status, allowed ? 0 : 255) << r.output;
        std::string last = allowed ? "Download Completed...\r\n" : "Board NOT Responding... Press RESET and Try Again\r\n";
        EXPECT_EQ(r.output.substr(r.output.size() - std::min(r.output.size(), last.size())), last) << r.output;
    }
    EXPECT_TRUE(wine_.write_registry(no_timer));
}

// Ctrl-C while the console takes nothing: the run ends with 255 and the
// port given back, the board's chatter held up in a pipe that nobody reads.
TEST_F(WindowsDownload, InterruptedWhileThePipeTakesNothing) {
    testing_support::TempDir dir;
    ASSERT_TRUE(testing_support::write_text_file(dir.path("image.hex"), testing_support::hex_image(300)));
    start_board({"--loader", "--chatter", "30000"});  // far more than the pipe holds, while the file goes out
    termios before = {};
    ASSERT_TRUE(testing_support::device_settings(wine_.port_link(1), before));
    UnreadPipe out;
    ASSERT_GE(out.write_end, 0);
    ProgramRun run = wine_.run(KIVRO_EXE, {"image", "-c=1"});
    testing_support::ChildStart how;
    how.argv = {run.path};
    how.argv.insert(how.argv.end(), run.args.begin(), run.args.end());
    how.env = run.env;
    how.directory = dir.path("");
    how.out = out.write_end;
    testing_support::ChildProcess kivro;
    ASSERT_TRUE(kivro.start(how));
    close(out.write_end);
    out.write_end = -1;

    ASSERT_TRUE(out.read_until("Downloading file", std::chrono::seconds(60)));
    ASSERT_TRUE(out.fill_up(std::chrono::seconds(30)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its next write is in by then
    ASSERT_TRUE(kivro.running());
    Clock::time_point interrupted = Clock::now();
    kill(kivro.pid(), SIGINT);
    // Held for good, it would never end: the limit only guards against that.
    ASSERT_TRUE(kivro.wait(std::chrono::seconds(10))) << "still held by the pipe";
    RecordProperty("ms_to_end", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   Clock::now() - interrupted).count()));
    EXPECT_EQ(kivro.status(), 255);
    termios after = {};
    ASSERT_TRUE(testing_support::device_settings(wine_.port_link(1), after));
    stop_board();
    EXPECT_TRUE(same_settings(before, after));
}

}  // namespace
