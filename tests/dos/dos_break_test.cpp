// Ctrl-Break and Ctrl-C in the middle of an ASCII download, in DOSBox. With
// no display no key can be typed, so BREAKIN.COM, resident, does what the
// keyboard would a second into the run: Ctrl-Break through int 1Bh as the
// BIOS reports it, or a Ctrl-C keystroke in the BIOS keyboard buffer. The
// run must close the port before it ends, and restore the Ctrl-Break vector.
#include <gtest/gtest.h>

#include "tests/dos/dos_checks.h"

namespace dos_testing {
namespace {

// Long enough to be under way when the break comes (18 ticks, a second).
std::string long_program() {
    std::string file;
    for (int n = 10; n <= 400; n += 10) file += std::to_string(n) + " PRINT " + std::to_string(n * n) + "\r\n";
    return file;
}

class DosBreak : public DosSessionSuite<DosBreak> {
protected:
    static void SetUpTestSuite() {
        board = new BoardSession({"--basic"}, {"--basic"});
        if (board->dos == nullptr || !board->failure.empty()) return;
        DosSession& dos = *board->dos;
        dos.put_file("LONG.BAS", long_program());
        check_ports(dos, "V0.TXT");
        dos.add_line("BREAKIN B 18 > NUL");
        ctrl_break_case = dos.add_case("KIVRO -c=1 -a LONG.BAS");
        check_ports(dos, "V1.TXT");
        dos.add_line("BREAKIN C 18 > NUL");
        ctrl_c_case = dos.add_case("KIVROS -c=2 -a LONG.BAS");
        check_ports(dos, "V2.TXT");
        board->run();
    }
    static int ctrl_break_case, ctrl_c_case;
};

int DosBreak::ctrl_break_case = 0;
int DosBreak::ctrl_c_case = 0;

TEST_F(DosBreak, InterruptedRunClosesThePortAndEndsWith255) {
    struct Run {
        const char* how;
        int number;
        BoardListener* board;
        const char* com;
        const char* report;
    };
    const Run runs[] = {
        {"Ctrl-Break", ctrl_break_case, board->com1.get(), "COM1", "V1.TXT"},
        {"Ctrl-C", ctrl_c_case, board->com2.get(), "COM2", "V2.TXT"},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.how);
        EXPECT_EQ(board->dos->status(run.number), 255);
        std::string out = board->dos->output(run.number);
        EXPECT_NE(out.find("Downloading file \"LONG.BAS\"\r\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("Download Completed"), std::string::npos);
        // Broken off under way: some of the file went out, not all of it.
        size_t sent = run.board->received_bytes().size();
        EXPECT_GT(sent, 1u);
        EXPECT_LT(sent, long_program().size());
        expect_port_given_back(board->dos->file("V0.TXT"), board->dos->file(run.report), run.com);
    }
}

}  // namespace
}  // namespace dos_testing
