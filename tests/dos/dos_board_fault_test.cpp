// Boards that do not answer, in DOSBox: one silent from the start, one that
// stops in the middle of an ASCII download. Both runs end with status 255
// and give the port back.
#include <gtest/gtest.h>

#include "tests/dos/dos_checks.h"

namespace dos_testing {
namespace {

const char kLines[][16] = {"10 A=1", "20 B=2", "30 C=3"};

class DosBoardFaults : public DosSessionSuite<DosBoardFaults> {
protected:
    static void SetUpTestSuite() {
        // The BASIC board answers the handshake's CR and the first line's,
        // then falls silent.
        board = new BoardSession({"--loader", "--silent"}, {"--basic", "--stop-after-lines", "2"});
        if (board->dos == nullptr || !board->failure.empty()) return;
        DosSession& dos = *board->dos;
        std::string file;
        for (const char* line : kLines) file += std::string(line) + "\r\n";
        dos.put_file("PROG.BAS", file);
        dos.put_file("PROG.HEX", ":00000001FF\r\n");
        check_ports(dos, "V0.TXT");
        silent_case = dos.add_case("KIVRO -c=1 PROG.HEX");
        check_ports(dos, "V1.TXT");
        stopping_case = dos.add_case("KIVRO -c=2 -a PROG.BAS");
        check_ports(dos, "V2.TXT");
        board->run();
    }
    static int silent_case, stopping_case;
};

int DosBoardFaults::silent_case = 0;
int DosBoardFaults::stopping_case = 0;

TEST_F(DosBoardFaults, SilentBoardEndsTheRunBeforeAnythingIsSent) {
    DosPrograms programs;
    EXPECT_EQ(board->dos->output(silent_case),
              dos_summary(programs.host_kivro, {"-c=1"}) +
                  "Board NOT Responding... Press RESET on Board\r\n"
                  "Kivro Terminates...\r\n"
                  "Board NOT Responding... Press RESET and Try Again\r\n");
    EXPECT_EQ(board->dos->status(silent_case), 255);
    EXPECT_EQ(board->com1->received_bytes(), "\r");
    expect_port_given_back(board->dos->file("V0.TXT"), board->dos->file("V1.TXT"), "COM1");
}

// The wait for the prompt after the second line gives up after its bound
// of quiet, and the run ends the way a board lost at the final handshake does.
TEST_F(DosBoardFaults, BoardThatStopsDuringAnAsciiDownloadEndsTheRun) {
    DosPrograms programs;
    EXPECT_EQ(board->dos->output(stopping_case),
              dos_summary(programs.host_kivro, {"-c=2", "-a"}) + "\r\r\n>Downloading file \"PROG.BAS\"\r\n" +
                  kLines[0] + "\r\r\n>" + "Board NOT Responding... Press RESET and Try Again\r\n");
    EXPECT_EQ(board->dos->status(stopping_case), 255);
    EXPECT_EQ(board->com2->received_bytes(), std::string("\r") + kLines[0] + "\n\r" + kLines[1] + "\n\r");
    expect_port_given_back(board->dos->file("V0.TXT"), board->dos->file("V2.TXT"), "COM2");
}

}  // namespace
}  // namespace dos_testing
