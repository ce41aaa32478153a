// kivro and kivro-short in real time against a board whose output reaches
// them as through a USB-serial adapter (kivro-board --line-latency): each
// answer a whole latency timer late, past the PC's 10 ms window. The tty
// line's allowance is what lets every run succeed, so these need no idle
// machine.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/board_process.h"
#include "support/run_program.h"

namespace {

using testing_support::BoardProcess;
using testing_support::ProgramResult;
using testing_support::ProgramRun;
using testing_support::TempDir;

const char kExamples[] = KIVRO_EXAMPLES_DIR;

std::string example(const std::string& name) { return testing_support::read_file(std::string(kExamples) + "/" + name); }

// The board's report of a loaded HEX file: its records in canonical form,
// but for the extended address record of 0.
std::string loaded(const std::string& hex) {
    std::string records;
    std::stringstream lines(hex);
    for (std::string line; std::getline(lines, line);) {
        std::string record = line.substr(0, line.find('\r'));
        if (record.compare(7, 2, "04") != 0) records += record + "\n";
    }
    return records;
}

struct Mode {
    const char* what;
    const char* program;
    std::vector<std::string> args;
    const char* board;   // --loader or --basic
    const char* report;  // the board's report option
    int runs;
    std::string expected_report;
};

TEST(LatencyLine, EveryRunSucceedsBehindAnAdaptersLatencyTimer) {
    const std::vector<Mode> modes = {
        {"Intel HEX with kivro", KIVRO_PROGRAM, {"blink", "-c=1"}, "--loader", "--hex-out", 4, loaded(example("blink.hex"))},
        {"BASIC with kivro-short", KIVRO_SHORT_PROGRAM, {"count.bas", "-a", "-c=1"}, "--basic", "--program-out", 1,
         example("count.bas")},
    };
    for (const char* latency : {"16ms", "25ms"}) {
        for (const Mode& m : modes) {
            SCOPED_TRACE(std::string(m.what) + " behind " + latency);
            TempDir dir;
            BoardProcess board({"--pty", "--link", dir.path("com1"), m.board, m.report, dir.path("report"),
                                "--line-latency", latency});
            ASSERT_FALSE(board.address().empty()) << board.errors();
            for (int run = 0; run < m.runs; ++run) {
                ProgramRun r;
                r.path = m.program;
                r.args = m.args;
                r.env = {"KIVRO_COM1=" + dir.path("com1")};
                r.directory = kExamples;
                ProgramResult result = testing_support::run_program(r);
                EXPECT_EQ(result.status, 0) << "run " << run << ":\n" << result.output;
                EXPECT_NE(result.output.find("Download Completed..."), std::string::npos) << result.output;
            }
            EXPECT_EQ(board.stop(), 0) << board.errors();
            EXPECT_EQ(testing_support::read_file(dir.path("report")), m.expected_report);
        }
    }
}

}  // namespace
