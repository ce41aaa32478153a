// The command line, run against the built programs: every text and the exit
// status, to a pipe and to a terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"

using testing_support::Output;
using testing_support::ProgramRun;
using testing_support::run_program;

namespace {

// check_all puts this before every expected text, so it must come out for good and bad command
// lines alike.
const std::string kBanner =
    "\nKivro Version 1.00 -- BETA version\n"
    "Free software from the Kivro developers, with no warranty of any kind\n";

// Ends in blanks without a line feed, so it can only stand last in an expected output. The
// comparison is exact, which makes the padding part of what is checked.
const std::string kUsage =
    "\nERROR IN COMMAND LINE OPTIONS\n"
    "use: Kivro filename[.hex] [-c=n] [-b=nnnn] [-d=n] [-s=n] [-p=n]\n\n"
    "Parameter  Description                 Choices                Default\n"
    "---------  -------------------         -----------------      -------\n"
    "-c=n       Com Port                    n=1 or n=2                 1\n"
    "-b=nnnn    Baud Rate                                           9600\n"
    "-d=n       Number of Data Bits         n=7 or n=8;                8\n"
    "-s=n       Number of Stop Bits         n=1 or n=2;                1\n"
    "-p=n       Parity                      n=0 (  No Parity)           \n"
    "                                       n=1 ( Odd Parity)           \n"
    "                                       n=2 (Even Parity)          0\n"
    "-a         ASCII used for downloading BASIC files"
    "                                                    ";

// A summary is joined from pieces in a fixed order: this head, the port, data bits, stop bits,
// parity, rate, then the kind of file. A bad value puts its error text in the place of its item,
// and the later items still follow.
const std::string kHead = "\nCurrently Selected Options:\n";
// Stands where " Serial Port n " would. It is also expected when no -c is given, so even the plain
// default summary holds it.
const std::string kPortError = "Error: Serial Port Must be 1 or 2 - default 1 will be used\n";
const std::string kDefaults = " 8 Data Bits,  1 Stop Bit,  No Parity,  9600 Baud\n";
const std::string kHex = " Downloading Intel Hex file\n";
const std::string kAscii = " Downloading ASCII file\n";
// Comes after the summary when the options are good, and directly after the banner when one of
// them is unknown.
const std::string kNoFile = "ERROR - NO FILE SPECIFIED\n";
const std::string kTooLong = "ERROR - ARGUMENT LONGER THAN 127 CHARACTERS\n";
// Follows the parity on the same line: a summary with a bad rate has no line feed before "Error".
const std::string kBaudError =
    "Error: Baud Rate must be 110, 150, 300, 600, 1200, 2400, 4800, or 9600\n"
    "       default 9600 will be used\n";

// An accepted command line goes on to open its port; here the ports lead
// nowhere, so each such run ends there, after its summary.
const int kAccepted = 0;

// One command line and what must come of it. For a rejection `output` is all that follows the
// banner; for an accepted line check_all adds the failure to open `port`, so the table leaves that
// text out.
struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string output;  // after the banner
    // kAccepted is a mark, not an expected exit status: check_all wants 1 from such a run. This
    // works as long as no rejection is expected to exit with 0.
    int status;          // kAccepted, or the status of a rejection
    int port = 1;        // the port an accepted command line opens
};

// Must agree with the paths that check_all sets in the environment. The port number appears twice,
// so port 2 gives "COM2 is /nonexistent/COM2", and the end is the system's own text for a missing
// file.
std::string cannot_open(int port) {
    std::string com = "COM" + std::to_string(port);
    return "kivro: " + com + " is /nonexistent/" + com + ": cannot open: No such file or directory\n";
}

std::vector<Case> cases() {
    // temp_directory_path throws unless the directory exists, so the path cases can count on a
    // real directory before their last slash.
    const std::string temp = std::filesystem::temp_directory_path().string();  // a directory, not the root
    const std::string kDefaultSummary = kHead + kPortError + kDefaults + kHex;
    // With the port chosen there is no port error, so a case that expects exactly this text shows
    // that its other options changed nothing.
    const std::string kPort1 = kHead + " Serial Port 1 " + kDefaults + kHex;
    // Numbers are cut to their field before they are checked. A port keeps 8 bits, so 258 gives 2
    // and 256 gives 0. A rate keeps 16 signed bits: 75136 - 65536 = 9600, 4294968496 - 4294967296
    // = 1200, and 40000 turns negative and is ignored. Zero is passed over too, so -p=0 after -p=2
    // leaves even parity. After 300 or 600 baud a blank follows the line feed, which gives the
    // next line two blanks at its start.
    return {
        {"no arguments", {}, kDefaultSummary + kNoFile + kUsage, 255},
        {"a file name alone", {"prog"}, kDefaultSummary, kAccepted},
        {"port 1", {"-c=1", "prog"}, kPort1, kAccepted},
        {"port 2", {"prog", "-c=2"}, kHead + " Serial Port 2 " + kDefaults + kHex, kAccepted, 2},
        {"port 0 is no choice", {"-c=0", "prog"}, kDefaultSummary, kAccepted},
        {"a letter alone", {"-c", "prog"}, kDefaultSummary, kAccepted},
        {"a letter and '='", {"-c=", "prog"}, kDefaultSummary, kAccepted},
        {"port 3", {"-c=3", "prog"}, kDefaultSummary, kAccepted},
        {"port takes the low 8 bits", {"-c=258", "prog"}, kHead + " Serial Port 2 " + kDefaults + kHex, kAccepted, 2},
        {"port 256 stores 0", {"-c=256", "prog"}, kDefaultSummary, kAccepted},
        {"unknown option", {"-x", "prog"}, kUsage, 255},
        {"unknown option, no file", {"-x"}, kNoFile + kUsage, 255},
        {"unknown option after a good one", {"-c=1", "prog", "-q=2"}, kUsage, 255},
        {"a lone dash", {"-", "prog"}, kUsage, 255},
        {"only slashes", {"//", "prog"}, kUsage, 255},
        {"options need no file to be checked", {"-c=1"}, kPort1 + kNoFile + kUsage, 255},
        {"rate outside the table", {"-c=1", "-b=100", "prog"},
         kHead + " Serial Port 1 " + " 8 Data Bits,  1 Stop Bit,  No Parity, " + kBaudError + kHex, kAccepted},
        {"rate 0 is ignored", {"-c=1", "-b=0", "prog"}, kPort1, kAccepted},
        {"a minus ends the token", {"-c=1", "-b=-300", "prog"}, kPort1, kAccepted},
        {"three errors",
         {"-c=1", "-d=9", "-s=3", "-p=5", "prog"},
         kHead + " Serial Port 1 " + "Error: Data length must be 7 or 8 - default 8 will be used\n" +
             "Error: Stop bits must be 1 or 2 - default 1 will be used\n" +
             "Error: Parity must be 0 (no parity), 1 (odd parity) or 2 (even parity)\n" +
             "       default 0 (no parity) will be used\n" + " 9600 Baud\n" + kHex,
         0},
        {"every field set",
         {"-d=7", "-s=2", "-p=2", "-b=1200", "-c=2", "prog"},
         kHead + " Serial Port 2  7 Data Bits,  2 Stop Bits,  Even Parity,  1200 Baud\n" + kHex, kAccepted, 2},
        {"odd parity, 110 baud", {"/C=1", "/P=1", "/B=110", "prog"},
         kHead + " Serial Port 1  8 Data Bits,  1 Stop Bit,  Odd Parity,  110 Baud\n" + kHex, kAccepted},
        {"300 keeps its space", {"-c=1", "-b=300", "prog"},
         kHead + " Serial Port 1 " + " 8 Data Bits,  1 Stop Bit,  No Parity,  300 Baud\n " + kHex, kAccepted},
        {"600 keeps its space", {"-c=1", "-B:600", "prog"},
         kHead + " Serial Port 1 " + " 8 Data Bits,  1 Stop Bit,  No Parity,  600 Baud\n " + kHex, kAccepted},
        {"2400", {"-c=1", "-b=2400", "prog"},
         kHead + " Serial Port 1 " + " 8 Data Bits,  1 Stop Bit,  No Parity,  2400 Baud\n" + kHex, kAccepted},
        {"the rest of the rates", {"-c=1", "-b=150", "-b=4800", "prog"},
         kHead + " Serial Port 1 " + " 8 Data Bits,  1 Stop Bit,  No Parity,  4800 Baud\n" + kHex, kAccepted},
        {"low 16 bits select a rate", {"-c=1", "-b=75136", "prog"}, kPort1, kAccepted},
        {"32-bit wrap", {"-c=1", "-b=4294968496", "prog"},
         kHead + " Serial Port 1 " + " 8 Data Bits,  1 Stop Bit,  No Parity,  1200 Baud\n" + kHex, kAccepted},
        {"negative low 16 bits are ignored", {"-c=1", "-b=40000", "prog"}, kPort1, kAccepted},
        {"white space and a plus sign", {"-c=1", "-b= \t+1200x", "prog"},
         kHead + " Serial Port 1 " + " 8 Data Bits,  1 Stop Bit,  No Parity,  1200 Baud\n" + kHex, kAccepted},
        {"the second character is skipped", {"-c2", "prog"}, kDefaultSummary, kAccepted},
        {"doubled and trailing delimiters", {"--c=2-5", "prog"},
         kHead + " Serial Port 2 " + kDefaults + kHex, kAccepted, 2},
        {"a letter alone changes nothing", {"-c=2", "-d", "prog"},
         kHead + " Serial Port 2 " + kDefaults + kHex, kAccepted, 2},
        {"zero cannot undo a value", {"-c=1", "-p=2", "-p=0", "prog"},
         kHead + " Serial Port 1 " + " 8 Data Bits,  1 Stop Bit,  Even Parity,  9600 Baud\n" + kHex, kAccepted},
        {"ascii mode", {"-a", "prog"}, kHead + kPortError + kDefaults + kAscii, kAccepted},
        {"ascii mode ignores its value", {"-A=5", "prog"}, kHead + kPortError + kDefaults + kAscii, kAccepted},
        {"the last name counts", {"first", "-c=1", "second"}, kPort1, kAccepted},
        {"127 characters fit", {"-c=1", std::string(127, 'n')}, kPort1, kAccepted},
        {"a longer name is refused", {"-c=1", std::string(128, 'n')}, kTooLong + kUsage, 255},
        {"a longer option is refused", {"-c=" + std::string(200, '1'), "prog"}, kTooLong + kUsage, 255},
        {"a name after a long one", {std::string(300, 'n'), "prog"}, kTooLong + kUsage, 255},
        // Paths: '/' starts a file name where a directory other than the
        // root stands before the last '/'; otherwise it starts an option.
        {"an absolute path", {"-c=1", temp + "/prog.hex"}, kPort1, kAccepted},
        {"an absolute path without an extension", {temp + "/prog"}, kDefaultSummary, kAccepted},
        {"a path into no directory is an option", {"-c=1", "prog", "/x-kivro-no-such-dir/prog"}, kUsage, 255},
        {"relative paths", {"-c=1", "./prog", "../boards/prog"}, kPort1, kAccepted},
        {"DOS-style options",
         {"/C:2", "/B=2400", "/a", "prog"},
         kHead + " Serial Port 2 " + " 8 Data Bits,  1 Stop Bit,  No Parity,  2400 Baud\n" + kAscii, kAccepted, 2},
        {"the root before the last slash", {"//c=2", "prog", "/d=7/"},
         kHead + " Serial Port 2  7 Data Bits,  1 Stop Bit,  No Parity,  9600 Baud\n" + kHex, kAccepted, 2},
    };
}

// The parameter is the path of the program to run, so each test below is made once for each build.
class CommandLine : public ::testing::TestWithParam<std::string> {};

// Runs the whole table inside one test. The checks are EXPECT and not ASSERT, so a wrong case does
// not hide the ones after it, and `what` tells which case failed.
void check_all(const std::string& program, Output output) {
    for (const Case& c : cases()) {
        ProgramRun run;
        run.path = program;
        run.args = c.args;
        run.output = output;
        // Both ports are set for every case. If a run picks the wrong one, the path in its message
        // gives it away, and no real serial device is opened.
        run.env = {"KIVRO_COM1=/nonexistent/COM1", "KIVRO_COM2=/nonexistent/COM2"};
        auto result = run_program(run);
        if (c.status == kAccepted) {
            // The order counts as well: the summary must be out before the attempt to open the
            // port fails.
            EXPECT_EQ(result.output, kBanner + c.output + cannot_open(c.port)) << c.what;
            EXPECT_EQ(result.status, 1) << c.what;
        } else {
            // A rejected command line must end before any port is opened, so nothing may follow
            // its text.
            EXPECT_EQ(result.output, kBanner + c.output) << c.what;
            EXPECT_EQ(result.status, c.status) << c.what;
        }
    }
}

TEST_P(CommandLine, TextsAndStatusToAPipe) { check_all(GetParam(), Output::pipe); }

// The same texts are expected as through a pipe. C output is usually buffered by line on a
// terminal and in blocks on a pipe, so an order that holds in one need not hold in the other.
TEST_P(CommandLine, TextsAndStatusToATerminal) { check_all(GetParam(), Output::terminal); }

// The names go by position: index 0 is "standard" and any other is "short". A third program would
// need a name of its own, since test names must be unique.
INSTANTIATE_TEST_SUITE_P(BothBuilds, CommandLine, ::testing::Values(KIVRO_PROGRAM, KIVRO_SHORT_PROGRAM),
                         [](const auto& param) { return param.index == 0 ? "standard" : "short"; });

}  // namespace
