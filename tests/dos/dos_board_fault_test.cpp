// Boards that do not answer, on each emulated PC: one silent from the
// start, one that stops in the middle of an ASCII download. Both runs end
// with status 255 and give the port back.
#include <gtest/gtest.h>

#include "tests/dos/dos_checks.h"
#include "tests/dos/on_each_emulator.h"

namespace dos_testing {
namespace {

const char kLines[][16] = {"10 A=1", "20 B=2", "30 C=3"};

template <typename OnEmulator>
class DosBoardFaults : public DosSessionSuite<DosBoardFaults<OnEmulator>> {
protected:
    using Base = DosSessionSuite<DosBoardFaults<OnEmulator>>;

    static void SetUpTestSuite() {
        // The BASIC board answers the handshake's CR and the first line's,
        // then falls silent.
        Base::board = new BoardSession({"--loader", "--silent"}, {"--basic", "--stop-after-lines", "2"},
                                       OnEmulator::emulator);
        if (Base::board->dos == nullptr || !Base::board->failure.empty()) return;
        DosSession& dos = *Base::board->dos;
        std::string file;
        for (const char* line : kLines) file += std::string(line) + "\r\n";
        dos.put_file("PROG.BAS", file);
        dos.put_file("PROG.HEX", ":00000001FF\r\n");
        check_ports(dos, "V0.TXT");
        silent_case = dos.add_case("KIVRO -c=1 PROG.HEX");
        check_ports(dos, "V1.TXT");
        stopping_case = dos.add_case("KIVRO -c=2 -a PROG.BAS");
        check_ports(dos, "V2.TXT");
        Base::board->run();
    }
    static inline int silent_case = 0;
    static inline int stopping_case = 0;
};

TYPED_TEST_SUITE(DosBoardFaults, Emulators, EmulatorName);

TYPED_TEST(DosBoardFaults, SilentBoardEndsTheRunBeforeAnythingIsSent) {
    DosPrograms programs;
    EXPECT_EQ(this->board->dos->output(this->silent_case),
              dos_summary(programs.host_kivro, {"-c=1"}) +
                  "Board NOT Responding... Press RESET on Board\r\n"
                  "Kivro Terminates...\r\n"
                  "Board NOT Responding... Press RESET and Try Again\r\n");
    EXPECT_EQ(this->board->dos->status(this->silent_case), 255);
    EXPECT_EQ(this->board->com1->received_bytes(), "\r");
    expect_port_given_back(this->board->dos->file("V0.TXT"), this->board->dos->file("V1.TXT"), "COM1");
}

// The wait for the prompt after the second line gives up after its bound
// of quiet, and the run ends the way a board lost at the final handshake does.
TYPED_TEST(DosBoardFaults, BoardThatStopsDuringAnAsciiDownloadEndsTheRun) {
    DosPrograms programs;
    EXPECT_EQ(this->board->dos->output(this->stopping_case),
              dos_summary(programs.host_kivro, {"-c=2", "-a"}) + "\r\r\n>Downloading file \"PROG.BAS\"\r\n" +
                  kLines[0] + "\r\r\n>" + "Board NOT Responding... Press RESET and Try Again\r\n");
    EXPECT_EQ(this->board->dos->status(this->stopping_case), 255);
    EXPECT_EQ(this->board->com2->received_bytes(), std::string("\r") + kLines[0] + "\n\r" + kLines[1] + "\n\r");
    expect_port_given_back(this->board->dos->file("V0.TXT"), this->board->dos->file("V2.TXT"), "COM2");
}

}  // namespace
}  // namespace dos_testing
