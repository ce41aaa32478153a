// Whole downloads in real time: the built kivro and kivro-short against
// kivro-board on a pseudo-terminal, as a user at a bench would run them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/posix/device_holders.h"
#include "support/board_process.h"
#include "support/loader_answers.h"
#include "support/run_program.h"

namespace {

using testing_support::BoardProcess;
using testing_support::Output;
using testing_support::ProgramResult;
using testing_support::ProgramRun;
using testing_support::TempDir;

const std::string kBanner =
    "\nKivro Version 1.00 -- BETA version\n"
    "Free software from the Kivro developers, with no warranty of any kind\n"
    "\nCurrently Selected Options:\n Serial Port 1  8 Data Bits,  1 Stop Bit,  No Parity,  9600 Baud\n";
const std::string kNotResponding = "Board NOT Responding... Press RESET and Try Again\n";

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           cfgetospeed(&a) == cfgetospeed(&b) && cfgetispeed(&a) == cfgetispeed(&b);
}

struct Build {
    const char* name;
    const char* path;
};

class Download : public ::testing::TestWithParam<Build> {
protected:
    // A board on a new pty, its reports in the test's directory.
    void start_board(std::vector<std::string> options) {
        for (const char* o : {"--pty", "--link"}) options.push_back(o);
        options.push_back(dir_.path("com1"));
        for (std::string report : {"--hex-out", "--program-out", "--log"}) {
            options.push_back(report);
            options.push_back(dir_.path(report.substr(2)));
        }
        board_ = std::make_unique<BoardProcess>(options);
        ASSERT_FALSE(board_->address().empty()) << board_->errors();
    }

    ProgramRun kivro_run(std::vector<std::string> args, Output output) {
        ProgramRun run;
        run.path = GetParam().path;
        run.args = std::move(args);
        run.output = output;
        run.env = {"KIVRO_COM1=" + dir_.path("com1")};
        run.directory = KIVRO_EXAMPLES_DIR;
        return run;
    }

    ProgramResult run_kivro(std::vector<std::string> args, Output output = Output::pipe) {
        return testing_support::run_program(kivro_run(std::move(args), output));
    }

    // As ps shows it.
    std::string program_name() const {
        std::string path = GetParam().path;
        return path.substr(path.rfind('/') + 1);
    }

    // Stops the board, so that it writes its reports.
    void stop_board() { EXPECT_EQ(board_->stop(), 0) << board_->errors(); }

    TempDir dir_;
    std::unique_ptr<BoardProcess> board_;
};

TEST_P(Download, AnIntelHexFile) {
    start_board({"--loader"});
    ProgramResult r = run_kivro({"blink", "-c=1"});
    stop_board();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(testing_support::with_loader_answers_settled(r.output),
              kBanner + " Downloading Intel Hex file\n\r\n*Downloading file \"blink.hex\"\n" +
                  testing_support::kLoaderAnswers + "Download Completed...\n");
    // The board holds the file's data.
    EXPECT_EQ(testing_support::read_file(dir_.path("hex-out")),
              testing_support::loaded_records(std::string(KIVRO_EXAMPLES_DIR) + "/blink.hex"));
}

TEST_P(Download, ABasicProgram) {
    start_board({"--basic"});
    ProgramResult r = run_kivro({"count.bas", "-a", "/c=1"}, Output::terminal);
    stop_board();
    std::string program = testing_support::read_file(std::string(KIVRO_EXAMPLES_DIR) + "/count.bas");
    std::string typed;  // each line as the interpreter echoes it, then its prompt
    for (const std::string& line : testing_support::lines_of(program)) typed += line + "\r\n>";
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, kBanner + " Downloading ASCII file\n\r\n>Downloading file \"count.bas\"\n" + typed +
                            "\r\n>Download Completed...\n");
    EXPECT_EQ(testing_support::read_file(dir_.path("program-out")), program);
}

TEST_P(Download, AMissingFile) {
    start_board({"--loader"});
    ProgramResult r = run_kivro({"-c=1", "nothere"});
    stop_board();
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.output.find("\r\n*ERROR - cannot open file \"nothere.hex\"\n\nERROR IN COMMAND LINE OPTIONS\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Download Completed"), std::string::npos);
}

TEST_P(Download, ASilentBoard) {
    start_board({"--silent"});
    ProgramResult r = run_kivro({"-c=1", "blink"});
    stop_board();
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.output, kBanner + " Downloading Intel Hex file\n" +
                            "Board NOT Responding... Press RESET on Board\nKivro Terminates...\n" + kNotResponding);
}

// A board that answers a CR at length, in real time over a pty: the
// interpreter's blank lines with a silence in them, at 9600 and 1200 baud,
// in both modes; without the prompt; talking without end; the prompt alone.
TEST_P(Download, ATalkativeBoardIsHeardOut) {
    const std::string kShape = "\\r\\n\\r\\n{6ms}\\r\\n\\r\\n";
    const std::string kBlankLines = "\r\n\r\n\r\n\r\n";
    const std::string kLetters(3000, 'x');  // 3.1 s at 9600
    struct Case {
        const char* what;
        std::vector<std::string> board;
        std::vector<std::string> args;
        int status;
        std::string first;  // the first handshake's echo, up to what follows it
        std::string last;   // how the output ends
    };
    const std::string file = dir_.path("p.bas");
    std::ofstream(file) << "10 A=1\r\n";
    const std::vector<Case> cases = {
        {"HEX at 9600", {"--loader", "--answer", kShape}, {"blink", "-c=1"}, 0,
         kBlankLines + "*Downloading file", kBlankLines + "*Download Completed...\n"},
        {"ASCII at 9600", {"--basic", "--answer", kShape}, {file, "-a", "-c=1"}, 0,
         kBlankLines + ">Downloading file", kBlankLines + ">Download Completed...\n"},
        // The loader's answer to the end record (CR LF '*', 25 ms at 1200) may
        // still be coming in as the final handshake starts, and answers it.
        {"HEX at 1200", {"--loader", "--baud", "1200", "--answer", kShape}, {"blink", "-c=1", "-b=1200"}, 0,
         kBlankLines + "*Downloading file", "*Download Completed...\n"},
        {"ASCII at 1200", {"--basic", "--baud", "1200", "--answer", kShape}, {file, "-a", "-c=1", "-b=1200"}, 0,
         kBlankLines + ">Downloading file", kBlankLines + ">Download Completed...\n"},
        {"no prompt", {"--loader", "--no-prompt", "--answer", kShape}, {"blink", "-c=1"}, 255,
         " Downloading Intel Hex file\n" + kBlankLines + kNotResponding, kBlankLines + kNotResponding},
        {"talking without end", {"--basic", "--no-prompt", "--answer", kLetters}, {file, "-a", "-c=1"}, 255,
         " Downloading ASCII file\nxxx", "x\n" + kNotResponding},
        {"the prompt alone", {"--loader", "--answer", ""}, {"blink", "-c=1"}, 0,
         " Downloading Intel Hex file\n*Downloading file", "\n*Download Completed...\n"},
    };
    for (const Case& c : cases) {
        start_board(c.board);
        ProgramResult r = run_kivro(c.args);
        stop_board();
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.output;
        EXPECT_NE(r.output.find(c.first), std::string::npos) << c.what << "\n" << r.output;
        EXPECT_TRUE(r.output.size() >= c.last.size() &&
                    r.output.compare(r.output.size() - c.last.size(), c.last.size(), c.last) == 0)
            << c.what << "\n" << r.output;
        // Heard for its bound, not to its end.
        EXPECT_LT(std::count(r.output.begin(), r.output.end(), 'x'), 2000) << c.what;
    }
}

// What the board sends that a terminal would act on is shown to a terminal
// in caret notation; a pipe gets every byte as it came.
TEST_P(Download, TheBoardsEscapesReachOnlyAPipeAsTheyAre) {
    const std::string sent = "\x1b[2J\x9b" "6n caf\xc3\xa9";
    struct Case {
        Output output;
        std::string shown;
    };
    for (const Case& c : {Case{Output::pipe, sent}, Case{Output::terminal, "^[[2J^[[6n caf\xc3\xa9"}}) {
        start_board({"--loader", "--chatter-text", sent});
        ProgramResult r = run_kivro({"blink", "-c=1"}, c.output);
        stop_board();
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.output.find("Downloading file \"blink.hex\"\n" + c.shown), std::string::npos) << r.output;
        if (c.output == Output::terminal) {
            EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
        }
    }
}

// Ctrl-C in the middle of the first line: the port closed, the line's
// settings as they were, and what was pending on standard output written,
// to a terminal or a pipe. The board's chatter at the start of the transfer
// fills a first 512-byte block of output, so that the run shows it is under
// way through a pipe as well.
TEST_P(Download, InterruptedInTheMiddle) {
    for (Output output : {Output::terminal, Output::pipe}) {
        start_board({"--basic", "--chatter", "400"});
        termios before = {};
        ASSERT_TRUE(testing_support::device_settings(dir_.path("com1"), before));
        ProgramRun run = kivro_run({"count.bas", "-a", "-c=1"}, output);
        const std::string started = "Downloading file \"count.bas\"\nabcdefghij";
        run.on_output = [&](const std::string& so_far, int pid) {
            if (so_far.size() < 512 || so_far.find(started) == std::string::npos) return false;
            kill(pid, SIGINT);
            return true;
        };
        ProgramResult r = testing_support::run_program(run);
        termios after = {};
        ASSERT_TRUE(testing_support::device_settings(dir_.path("com1"), after));
        stop_board();
        EXPECT_EQ(r.status, 255);
        EXPECT_NE(r.output.find(started), std::string::npos) << r.output;
        const std::string interrupted = "\nKivro Interrupted... Serial Port Closed\n";
        ASSERT_GT(r.output.size(), interrupted.size());
        EXPECT_EQ(r.output.substr(r.output.size() - interrupted.size()), interrupted) << r.output;
        EXPECT_EQ(r.output.find("Download Completed"), std::string::npos);
        EXPECT_TRUE(same_settings(before, after));
    }
}

// A line as a terminal user leaves one: cooked, echoing, at 4800 baud.
bool set_cooked(const std::string& path, termios& settings) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || tcgetattr(fd, &settings) != 0) return false;
    settings.c_lflag |= ICANON | ECHO;
    cfsetspeed(&settings, B4800);
    bool set = tcsetattr(fd, TCSANOW, &settings) == 0 && tcgetattr(fd, &settings) == 0;
    close(fd);
    return set;
}

std::string device_behind(const std::string& link) {
    char path[PATH_MAX];
    return realpath(link.c_str(), path) != nullptr ? path : "";
}

dev_t device_number(const std::string& path) {
    struct stat info = {};
    return stat(path.c_str(), &info) == 0 ? info.st_rdev : 0;
}

// Whether another user (nobody, when we are root and may hand the line to
// it) can open `device` now: a tty left exclusive would refuse with EBUSY.
bool another_user_can_open(const std::string& device) {
    const uid_t kNobody = 65534;
    if (geteuid() == 0 && chown(device.c_str(), kNobody, kNobody) != 0) return false;
    pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(126);
        _exit(open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) >= 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Waits for `pid` to end, up to `timeout`: true when it has.
bool ends_within(pid_t pid, std::chrono::milliseconds timeout) {
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;
    pollfd p = {fd, POLLIN, 0};
    bool ended = poll(&p, 1, static_cast<int>(timeout.count())) == 1;
    close(fd);
    return ended;
}

// SIGKILL in the middle: no handler of the program's runs, yet the line is
// put back (settings, exclusive use) by its guardian, and the next run, by
// another user too, can have it.
TEST_P(Download, KilledOutrightTheLineIsPutBackForTheNextRun) {
    start_board({"--basic"});
    std::string device = device_behind(dir_.path("com1"));
    termios before = {};
    ASSERT_TRUE(set_cooked(device, before)) << "unlike anything kivro sets";
    ProgramRun run = kivro_run({"count.bas", "-a", "-c=1"}, Output::terminal);  // shown as it comes
    bool exclusive = false;
    std::vector<host::DeviceHolder> others;
    run.on_output = [&](const std::string& so_far, int pid) {
        if (so_far.find("Downloading file") == std::string::npos) return false;
        int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);  // root may, despite the flag
        int flag = 0;
        exclusive = fd < 0 ? errno == EBUSY : ioctl(fd, TIOCGEXCL, &flag) == 0 && flag != 0;
        if (fd >= 0) close(fd);
        others = host::device_holders(device_number(device), pid);
        kill(pid, SIGKILL);
        return true;
    };
    ProgramResult r = testing_support::run_program(run);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_TRUE(exclusive) << "the line was not taken for exclusive use";
    ASSERT_EQ(others.size(), 1u) << "no guardian, or not it alone";
    EXPECT_TRUE(ends_within(others[0].pid, testing_support::kPatience)) << "the guardian stays";

    termios after = {};
    ASSERT_TRUE(testing_support::device_settings(device, after));
    EXPECT_TRUE(same_settings(before, after));
    EXPECT_TRUE(another_user_can_open(device));
    std::ofstream(dir_.path("end.bas")) << "10 END\n";
    ProgramRun next = kivro_run({"end.bas", "-a", "-c=1"}, Output::pipe);
    next.directory = dir_.path("");
    ProgramResult done = testing_support::run_program(next);
    EXPECT_EQ(done.status, 0) << done.output;
    stop_board();
}

// One run per port: a second run on a port that a run holds is refused at
// once, naming the first, which goes on undisturbed.
TEST_P(Download, ASecondRunOnAPortInUseIsRefused) {
    start_board({"--basic"});
    ProgramRun first = kivro_run({"count.bas", "-a", "-c=1"}, Output::terminal);  // shown as it comes
    ProgramResult second;
    int first_pid = 0;
    first.on_output = [&](const std::string& so_far, int pid) {
        if (so_far.find("Downloading file") == std::string::npos) return false;  // the port is taken by now
        first_pid = pid;
        second = run_kivro({"count.bas", "-a", "-c=1"});
        return true;
    };
    ProgramResult r = testing_support::run_program(first);
    stop_board();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Download Completed"), std::string::npos) << r.output;
    EXPECT_EQ(second.status, 1) << second.output;
    std::string refusal = "kivro: COM1 is " + dir_.path("com1") + ": in use by another program (" +
                          program_name() + ", process " + std::to_string(first_pid) + ")\n";
    EXPECT_NE(second.output.find(refusal), std::string::npos) << second.output;
    EXPECT_EQ(second.output.find("Downloading file"), std::string::npos) << second.output;
}

INSTANTIATE_TEST_SUITE_P(BothBuilds, Download,
                         ::testing::Values(Build{"standard", KIVRO_PROGRAM}, Build{"short", KIVRO_SHORT_PROGRAM}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
