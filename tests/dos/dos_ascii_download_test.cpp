// ASCII downloads by the .COM programs in DOSBox, to a BASIC board on each
// port: every byte of the console output, the program the board stored,
// and the same bytes on the line from both builds.
#include <gtest/gtest.h>

#include "tests/dos/dos_checks.h"

namespace dos_testing {
namespace {

// CR LF line ends (the reader drops the CRs), a byte 0xFF and a tab.
const char kLines[][24] = {"10 PRINT \"HELLO\"", "20 REM \xFF\tBYTE", "30 GOTO 10"};

std::string basic_file() {
    std::string file;
    for (const char* line : kLines) file += std::string(line) + "\r\n";
    return file;
}

class DosAsciiDownload : public DosSessionSuite<DosAsciiDownload> {
protected:
    static void SetUpTestSuite() {
        board = new BoardSession({"--basic"}, {"--basic"});
        if (board->dos == nullptr || !board->failure.empty()) return;
        DosboxSession& dos = *board->dos;
        dos.put_file("PROG.BAS", basic_file());
        check_ports(dos, "V0.TXT");
        standard_case = dos.add_case("KIVRO -c=1 -a PROG.BAS");
        check_ports(dos, "V1.TXT");
        short_case = dos.add_case("KIVROS -a -c=2 PROG.BAS");
        check_ports(dos, "V2.TXT");
        board->run();
    }
    static int standard_case, short_case;
};

int DosAsciiDownload::standard_case = 0;
int DosAsciiDownload::short_case = 0;

// The board echoes each character typed and answers each CR with CR LF and
// its '>'; all of it is shown, the board's CR LF as CR CR LF.
TEST_F(DosAsciiDownload, ConsoleShowsTheWholeExchange) {
    DosPrograms programs;
    std::string exchange = "\r\r\n>Downloading file \"PROG.BAS\"\r\n";
    for (const char* line : kLines) exchange += std::string(line) + "\r\r\n>";
    exchange += "\r\r\n>Download Completed...\r\n";
    EXPECT_EQ(board->dos->output(standard_case), dos_summary(programs.host_kivro, {"-c=1", "-a"}) + exchange);
    EXPECT_EQ(board->dos->output(short_case), dos_summary(programs.host_kivro_short, {"-a", "-c=2"}) + exchange);
    EXPECT_EQ(board->dos->status(standard_case), 0);
    EXPECT_EQ(board->dos->status(short_case), 0);
}

TEST_F(DosAsciiDownload, BothBuildsPutTheSameBytesOnTheLineAndTheBoardStoresTheProgram) {
    std::string line = "\r";  // the first handshake
    std::string program;
    for (const char* text : kLines) {
        line += std::string(text) + "\n\r";
        program += std::string(text) + "\n";
    }
    line += "\r";  // the final handshake
    EXPECT_EQ(board->com1->received_bytes(), line);
    EXPECT_EQ(board->com2->received_bytes(), line);
    EXPECT_EQ(board->com1->program(), program);
    EXPECT_EQ(board->com2->program(), program);
}

TEST_F(DosAsciiDownload, EveryRunGivesThePortBack) {
    std::string before = board->dos->file("V0.TXT");
    expect_port_given_back(before, board->dos->file("V1.TXT"), "COM1");
    expect_port_given_back(before, board->dos->file("V2.TXT"), "COM2");
}

}  // namespace
}  // namespace dos_testing
