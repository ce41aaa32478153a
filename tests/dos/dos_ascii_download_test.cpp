// ASCII downloads by the .COM programs on each emulated PC, to a BASIC
// board on each port: every byte of the console output, the program the
// board stored, and the same bytes on the line from both builds.
#include <gtest/gtest.h>

#include "tests/dos/dos_checks.h"
#include "tests/dos/dos_files.h"
#include "tests/dos/on_each_emulator.h"

namespace dos_testing {
namespace {

// CR LF line ends (the reader drops the CRs), a byte 0xFF and a tab.
const std::vector<std::string> kLines = {"10 PRINT \"HELLO\"", "20 REM \xFF\tBYTE", "30 GOTO 10"};

template <typename OnEmulator>
class DosAsciiDownload : public DosSessionSuite<DosAsciiDownload<OnEmulator>> {
protected:
    using Base = DosSessionSuite<DosAsciiDownload<OnEmulator>>;

    static void SetUpTestSuite() {
        Base::board = new BoardSession({"--basic"}, {"--basic"}, OnEmulator::emulator);
        if (Base::board->dos == nullptr || !Base::board->failure.empty()) return;
        DosSession& dos = *Base::board->dos;
        dos.put_file("PROG.BAS", basic_file(kLines));
        check_ports(dos, "V0.TXT");
        standard_case = dos.add_case("KIVRO -c=1 -a PROG.BAS");
        check_ports(dos, "V1.TXT");
        short_case = dos.add_case("KIVROS -a -c=2 PROG.BAS");
        check_ports(dos, "V2.TXT");
        Base::board->run();
    }
    static inline int standard_case = 0;
    static inline int short_case = 0;
};

TYPED_TEST_SUITE(DosAsciiDownload, Emulators, EmulatorName);

// The board echoes each character typed and answers each CR with CR LF and
// its '>'; all of it is shown, the board's CR LF as CR CR LF.
TYPED_TEST(DosAsciiDownload, ConsoleShowsTheWholeExchange) {
    DosPrograms programs;
    std::string exchange = basic_exchange("PROG.BAS", kLines);
    DosSession& dos = *this->board->dos;
    EXPECT_EQ(dos.output(this->standard_case), dos_summary(programs.host_kivro, {"-c=1", "-a"}) + exchange);
    EXPECT_EQ(dos.output(this->short_case), dos_summary(programs.host_kivro_short, {"-a", "-c=2"}) + exchange);
    EXPECT_EQ(dos.status(this->standard_case), 0);
    EXPECT_EQ(dos.status(this->short_case), 0);
}

TYPED_TEST(DosAsciiDownload, BothBuildsPutTheSameBytesOnTheLineAndTheBoardStoresTheProgram) {
    std::string line = basic_line_bytes(kLines);
    std::string program;
    for (const std::string& text : kLines) program += text + "\n";
    EXPECT_EQ(this->board->com1->received_bytes(), line);
    EXPECT_EQ(this->board->com2->received_bytes(), line);
    EXPECT_EQ(this->board->com1->program(), program);
    EXPECT_EQ(this->board->com2->program(), program);
}

TYPED_TEST(DosAsciiDownload, EveryRunGivesThePortBack) {
    std::string before = this->board->dos->file("V0.TXT");
    expect_port_given_back(before, this->board->dos->file("V1.TXT"), "COM1");
    expect_port_given_back(before, this->board->dos->file("V2.TXT"), "COM2");
}

}  // namespace
}  // namespace dos_testing
