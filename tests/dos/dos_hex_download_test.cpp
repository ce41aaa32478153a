// Intel HEX downloads by the .COM programs on each emulated PC, to a loader
// board on each port; a missing file; the port given back after every run.
#include <gtest/gtest.h>

#include <fstream>

#include "support/loader_answers.h"
#include "support/run_program.h"
#include "tests/dos/dos_checks.h"
#include "tests/dos/dos_files.h"
#include "tests/dos/on_each_emulator.h"

namespace dos_testing {
namespace {

const uint16_t kFirstAddress = 0x0100;
const int kDataBytes = 512;

// Data bytes of every value, 0xFF included, in records of 16 with CR LF.
std::string data_bytes() {
    std::string data;
    for (int i = 0; i < kDataBytes; ++i) data += static_cast<char>((i * 151 + 7) & 0xFF);
    return data;
}

template <typename OnEmulator>
class DosHexDownload : public DosSessionSuite<DosHexDownload<OnEmulator>> {
protected:
    using Base = DosSessionSuite<DosHexDownload<OnEmulator>>;

    static void SetUpTestSuite() {
        Base::board = new BoardSession({"--loader"}, {"--loader"}, OnEmulator::emulator);
        if (Base::board->dos == nullptr || !Base::board->failure.empty()) return;
        DosSession& dos = *Base::board->dos;
        dos.put_file("PROG.HEX", hex_file(data_bytes(), kFirstAddress));
        check_ports(dos, "V0.TXT");
        standard_case = dos.add_case("KIVRO -c=1 PROG.HEX");
        check_ports(dos, "V1.TXT");
        short_case = dos.add_case("KIVROS /c=2 prog");  // ".hex" added
        check_ports(dos, "V2.TXT");
        missing_case = dos.add_case("KIVRO -c=1 ..\\NOFILE");  // the dots are the directory's: ".hex" added
        check_ports(dos, "V3.TXT");
        Base::board->run();
    }
    static inline int standard_case = 0;
    static inline int short_case = 0;
    static inline int missing_case = 0;
};

TYPED_TEST_SUITE(DosHexDownload, Emulators, EmulatorName);

TYPED_TEST(DosHexDownload, EachBuildLoadsTheFileIntoTheBoardOnItsPort) {
    DosPrograms programs;
    std::string file = hex_file(data_bytes(), kFirstAddress);
    struct Run {
        int number;
        BoardListener* board;
        const char* shown_name;
        std::string summary;
        std::string after;  // what the board hears from later runs
    };
    const Run runs[] = {
        {this->standard_case, this->board->com1.get(), "PROG.HEX", dos_summary(programs.host_kivro, {"-c=1"}), "\r"},
        {this->short_case, this->board->com2.get(), "prog.hex", dos_summary(programs.host_kivro_short, {"/c=2"}), ""},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.shown_name);
        EXPECT_EQ(this->board->dos->status(run.number), 0);
        std::string out = this->board->dos->output(run.number);
        // The board's CR LF comes out as CR CR LF through the text stream.
        std::string opening = run.summary + "\r\r\n*Downloading file \"" + run.shown_name + "\"\r\n";
        EXPECT_EQ(testing_support::with_loader_answers_settled(out),
                  opening + testing_support::kLoaderAnswers + "Download Completed...\r\n");
        EXPECT_EQ(run.board->memory_binary(), data_bytes());
        EXPECT_EQ(run.board->received_bytes(), hex_line_bytes(file) + run.after);
    }
}

// The loader answers the end record as the transfer ends, after the
// program's last look at what came in: on the host build as on DOS, the
// final handshake discards that answer, so the same board and file give
// the same transcript (through DOS's text stream, which writes each line
// feed as CR LF).
TYPED_TEST(DosHexDownload, TheHostBuildShowsWhatDosShows) {
    DosPrograms programs;
    testing_support::TempDir here;
    std::ofstream(here.path("PROG.HEX"), std::ios::binary) << hex_file(data_bytes(), kFirstAddress);
    BoardListener host_board(programs.board, {"--loader"}, this->board->dos->folder(), "host");
    ASSERT_TRUE(host_board.ready()) << host_board.log();
    testing_support::ProgramRun run;
    run.path = programs.host_kivro;
    run.args = {"-c=1", "PROG.HEX"};
    run.env = {"KIVRO_COM1=tcp:127.0.0.1:" + std::to_string(host_board.port())};
    run.directory = here.dir();
    testing_support::ProgramResult host = testing_support::run_program(run);
    EXPECT_TRUE(host_board.finish()) << host_board.log();
    EXPECT_EQ(host.status, 0);
    EXPECT_EQ(with_crlf(host.output), this->board->dos->output(this->standard_case));
    EXPECT_EQ(host_board.memory_binary(), data_bytes());
}

TYPED_TEST(DosHexDownload, MissingFileShowsTheUsageAndSendsNothing) {
    EXPECT_EQ(this->board->dos->status(this->missing_case), 255);
    std::string out = this->board->dos->output(this->missing_case);
    EXPECT_NE(out.find("\r\r\n*ERROR - cannot open file \"..\\NOFILE.hex\"\r\n\r\nERROR IN COMMAND LINE OPTIONS\r\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Download Completed"), std::string::npos);
}

TYPED_TEST(DosHexDownload, EveryRunGivesThePortBack) {
    std::string before = this->board->dos->file("V0.TXT");
    expect_port_given_back(before, this->board->dos->file("V1.TXT"), "COM1");
    expect_port_given_back(before, this->board->dos->file("V2.TXT"), "COM2");
    expect_port_given_back(before, this->board->dos->file("V3.TXT"), "COM1");
}

}  // namespace
}  // namespace dos_testing
