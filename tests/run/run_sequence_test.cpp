// Whole runs on the virtual PC: what the console shows, the exit status,
// what reached the board, and the port given back on every way out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>

#include "platform/host/runtime/process.h"
#include "support/failing_file.h"
#include "tests/virtual_pc/virtual_pc.h"
#include "tests/run/run_fixture.h"

namespace run_test {
namespace {

using board::Personality;

const std::string kHexFile = ":03000000020030CB\r\n:0100300022AD\r\n:00000001FF\r\n";
const std::string kHexOnLine = ":03000000020030CB:0100300022AD:00000001FF";
const std::string kNotResponding = "Board NOT Responding... Press RESET and Try Again\n";
const std::string kSilent = "Board NOT Responding... Press RESET on Board\nKivro Terminates...\n";

class RunSequence : public RunFixture {
protected:
    // The port as serial_close leaves it, and the vector as it was.
    static void expect_port_given_back() {
        host::UartRegisters uart = host::inspect_uart(1);
        EXPECT_EQ(uart.ier, 0);
        EXPECT_EQ(uart.mcr, 0);
        EXPECT_EQ(uart.lcr & 0x80, 0);
        EXPECT_EQ(host::inspect_vector(0x0C), host::bios_default_handler());
        EXPECT_NE(host::inspect_pic().mask & 0x10, 0);
    }
};

TEST_F(RunSequence, HexFileSentBetweenTwoHandshakes) {
    start_pc(board_config(Personality::loader));
    write_file("t.hex", kHexFile);
    RunResult r = run("t", false);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, "\r\n*Downloading file \"t.hex\"\n\r\n*Download Completed...\n");
    EXPECT_EQ(line_text(), "l\r" + kHexOnLine + "\r");
    EXPECT_EQ(host::virtual_board(1).memory_as_hex(), ":03000000020030CB\n:0100300022AD\n:00000001FF\n");
    expect_port_given_back();
}

TEST_F(RunSequence, AsciiProgramTypedLineByLine) {
    start_pc(board_config(Personality::basic));
    write_file("p.bas", "10 PRINT 1\r\n20 END\r\n");
    RunResult r = run("p.bas", true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console,
              "\r\n>Downloading file \"p.bas\"\n"
              "10 PRINT 1\r\n>20 END\r\n>"
              "\r\n>Download Completed...\n");
    EXPECT_EQ(line_text(), "10 PRINT 1\n\r20 END\n\r\r");
    EXPECT_EQ(host::virtual_board(1).program_text(), "10 PRINT 1\n20 END\n");
    expect_port_given_back();
}

// Four CR LF bytes, 6 ms of silence and four more before each prompt, at
// both handshakes and in both modes: past the window, and heard out.
TEST_F(RunSequence, ATalkativeBoardAtBothHandshakes) {
    const std::string kBlankLines = "\r\n\r\n\r\n\r\n";
    for (Personality personality : {Personality::loader, Personality::basic}) {
        board::Config talkative = board_config(personality);
        talkative.answer = {{0, "\r\n\r\n"}, {6 * kMs, "\r\n\r\n"}};
        start_pc(talkative);
        bool ascii = personality == Personality::basic;
        write_file("t.hex", kHexFile);
        write_file("p.bas", "10 PRINT 1\r\n");
        RunResult r = run(ascii ? "p.bas" : "t.hex", ascii);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.console, ascii ? kBlankLines + ">Downloading file \"p.bas\"\n10 PRINT 1\r\n>" + kBlankLines +
                                         ">Download Completed...\n"
                                   : kBlankLines + "*Downloading file \"t.hex\"\n" + kBlankLines +
                                         "*Download Completed...\n");
        expect_port_given_back();
    }
}

TEST_F(RunSequence, EmptyFilesStillMakeTheirMoves) {
    start_pc(board_config(Personality::loader));
    write_file("e.hex", "");
    RunResult hex = run("e.hex", false);
    // The loader was told to load but got no end record: it stays loading
    // and does not answer the final handshake.
    EXPECT_EQ(hex.status, 255);
    EXPECT_EQ(line_text(), "l\r\r");
    EXPECT_EQ(hex.console, "\r\n*Downloading file \"e.hex\"\n" + kSilent + kNotResponding);

    start_pc(board_config(Personality::basic));
    RunResult ascii = run("e.hex", true);
    EXPECT_EQ(ascii.status, 0);
    EXPECT_EQ(line_text(), "\r");  // nothing but the final handshake
}

TEST_F(RunSequence, ALastLineWithoutItsEnd) {
    start_pc(board_config(Personality::loader));
    write_file("t.hex", kHexFile.substr(0, kHexFile.size() - 2));
    EXPECT_EQ(run("t.hex", false).status, 0);
    EXPECT_EQ(line_text(), "l\r" + kHexOnLine + "\r");

    start_pc(board_config(Personality::basic));
    write_file("p.bas", "10 PRINT 1\n20 END");
    RunResult r = run("p.bas", true);
    EXPECT_EQ(r.status, 0);
    // No CR and no wait for the last line; the final handshake's CR ends it.
    EXPECT_EQ(line_text(), "10 PRINT 1\n\r20 END\r");
    // The echo of the last character is still in the ring when the final
    // handshake empties it; that CR also ends the line on the board.
    EXPECT_EQ(r.console, "\r\n>Downloading file \"p.bas\"\n10 PRINT 1\r\n>20 EN\r\n>Download Completed...\n");
    EXPECT_EQ(host::virtual_board(1).program_text(), "10 PRINT 1\n20 END\n");
}

TEST_F(RunSequence, ADeadBoardAtTheFirstHandshake) {
    start_pc(std::nullopt);
    write_file("t.hex", kHexFile);
    RunResult r = run("t.hex", false);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.console, kSilent + kNotResponding);
    EXPECT_EQ(host::virtual_line_log(1).size(), 1u);  // the CR, nothing of the file
    expect_port_given_back();
}

TEST_F(RunSequence, ADeadBoardAtTheFinalHandshake) {
    board::Faults faults;
    faults.stop_after_records = 2;  // quiet from the end record on
    start_pc(board_config(Personality::loader, faults));
    write_file("t.hex", kHexFile);
    RunResult r = run("t.hex", false);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(line_text(), "l\r" + kHexOnLine + "\r");  // sent in full
    EXPECT_EQ(r.console, "\r\n*Downloading file \"t.hex\"\n" + kSilent + kNotResponding);
    expect_port_given_back();
}

TEST_F(RunSequence, AMissingFile) {
    start_pc(board_config(Personality::loader));
    RunResult r = run("nothere", false);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.console.rfind("\r\n*ERROR - cannot open file \"nothere.hex\"\n\nERROR IN COMMAND LINE OPTIONS\n", 0), 0u)
        << r.console;
    EXPECT_EQ(host::virtual_line_log(1).size(), 1u);  // no start command, no final handshake
    expect_port_given_back();
}

TEST_F(RunSequence, APortThatIsNotOneOrTwo) {
    start_pc(board_config(Personality::loader));
    RunResult r = run("t.hex", false, 0xE3, 3);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, "Error : Serial Port ID be 1 or 2\n");
    EXPECT_EQ(host::inspect_vector(0x0C), host::bios_default_handler());
    EXPECT_EQ(host::inspect_vector(0x0B), host::bios_default_handler());
    EXPECT_EQ(host::inspect_pic().mask, host::kPicBiosMask);
    EXPECT_TRUE(host::virtual_line_log(1).empty());
}

// A read that fails ends the run where it happened, whatever was sent:
// status 255, no final handshake, no usage block.
TEST_F(RunSequence, AFileThatCannotBeReadToItsEnd) {
    const size_t kBlock = 512;  // the reader's, read whole before the failure
    for (bool ascii : {false, true}) {
        for (bool at_once : {true, false}) {
            SCOPED_TRACE(std::string(ascii ? "ASCII" : "HEX") + (at_once ? ", the first read" : ", part way"));
            start_pc(board_config(ascii ? Personality::basic : Personality::loader));
            unlink("bad.hex");
            std::string sent;
            std::optional<testing_support::FileFailingLater> later;
            if (at_once) {
                ASSERT_TRUE(testing_support::link_failing_at_once("bad.hex"));
            } else {
                later.emplace("bad.hex", 3 * kBlock);
                ASSERT_TRUE(later->ready());
                sent = later->content().substr(0, kBlock);
                host::virtual_at(100 * kMs, [&later] { later->fail(); });  // after the first read
            }
            RunResult r = run("bad", ascii);
            EXPECT_EQ(r.status, 255);
            EXPECT_EQ(line_text(), (ascii ? "" : "l\r") + sent);
            // The loader says nothing meanwhile; the interpreter echoes.
            const std::string opened = std::string(ascii ? "\r\n>" : "\r\n*") + "Downloading file \"bad.hex\"\n";
            const std::string said = "\nERROR - cannot read file \"bad.hex\"\n";
            if (ascii) {
                EXPECT_EQ(r.console.rfind(opened, 0), 0u) << r.console;
                EXPECT_EQ(r.console.substr(r.console.size() - std::min(r.console.size(), said.size())), said);
            } else {
                EXPECT_EQ(r.console, opened + said);
            }
            expect_port_given_back();
        }
    }
}

TEST_F(RunSequence, BoardOutputDuringTheTransferIsEchoed) {
    board::Faults faults;
    faults.chatter_bytes = 30;
    start_pc(board_config(Personality::loader, faults));
    write_file("t.hex", kHexFile);
    RunResult r = run("t.hex", false);
    EXPECT_EQ(r.status, 0);
    std::string chatter = "abcdefghijklmnopqrstuvwxyzabcd";
    EXPECT_NE(r.console.find("Downloading file \"t.hex\"\n" + chatter), std::string::npos) << r.console;
}

TEST_F(RunSequence, TheBoardStopsAnsweringDuringAnAsciiDownload) {
    board::Faults faults;
    faults.stop_after_lines = 2;  // the first handshake and the first line
    start_pc(board_config(Personality::basic, faults));
    write_file("p.bas", "10 A=1\n20 B=2\n30 C=3\n");
    RunResult r = run("p.bas", true);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(line_text(), "10 A=1\n\r20 B=2\n\r");  // nothing after the unanswered line
    EXPECT_EQ(r.console, "\r\n>Downloading file \"p.bas\"\n10 A=1\r\n>" + kNotResponding);
    size_t cr = nth(line_bytes(), '\r', 1);
    uint64_t waited = r.ended_ns - line_bytes()[cr].time_ns;
    EXPECT_GE(waited, 4998 * kMs);
    EXPECT_LT(waited, 5100 * kMs);
    expect_port_given_back();
}

TEST_F(RunSequence, AChattyBoardKeepsThePromptWaitGoing) {
    board::Faults faults;
    faults.stop_after_lines = 1;  // answers the first handshake only
    start_pc(board_config(Personality::basic, faults));
    write_file("p.bas", "1\n");
    // Something arrives every 3 s for 12 s, but never a '>'.
    for (uint64_t s = 1; s <= 12; s += 3) host::virtual_inject(1, '.', s * 1000 * kMs);
    RunResult r = run("p.bas", true);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.console.find("...." + kNotResponding), std::string::npos) << r.console;
    EXPECT_GE(r.ended_ns, 15000 * kMs);  // 5 s after the last byte
    EXPECT_LT(r.ended_ns, 15200 * kMs);
}

TEST_F(RunSequence, InterruptedInTheMiddleOfAPause) {
    start_pc(board_config(Personality::basic));
    write_file("p.bas", "10 PRINT \"A LONG LINE OF TEXT\"\n");
    const uint64_t when = 300 * kMs + 123 * kUs;  // inside a 50 ms pause
    host::virtual_at(when, [] { host::request_interruption(); });
    RunResult r = run("p.bas", true);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.console.find("\nKivro Interrupted... Serial Port Closed\n"), std::string::npos) << r.console;
    EXPECT_LT(r.ended_ns - when, 1100 * kUs);  // within about a character time
    expect_port_given_back();
}

// The message of an abort (a line lost) starts a line of its own when the
// board's echo left the console in the middle of one.
TEST_F(RunSequence, AnAbortMessageStartsOnANewLine) {
    start_pc(board_config(Personality::basic));
    write_file("p.bas", "10 PRINT \"A LONG LINE OF TEXT\"\n");
    host::virtual_at(300 * kMs, [] { host::request_abort("kivro: COM1 is x: line lost: gone"); });  // in the line
    RunResult r = run("p.bas", true);
    EXPECT_EQ(r.status, 255);
    size_t at = r.console.find("kivro: COM1 is x: line lost: gone\n\nSerial Line Lost... Serial Port Closed\n");
    ASSERT_NE(at, std::string::npos) << r.console;
    ASSERT_GT(at, 2u);
    EXPECT_EQ(r.console[at - 1], '\n') << r.console;
    EXPECT_NE(r.console.find("\"\n10 PR"), std::string::npos) << r.console;  // the line's echo, cut short
    EXPECT_NE(r.console[at - 2], '\n') << r.console;
}

}  // namespace
}  // namespace run_test
