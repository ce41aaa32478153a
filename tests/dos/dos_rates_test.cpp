// Both programs at every rate and in a few frames, on each emulated PC
// (DOSBox; FreeDOS in QEMU): HEX and ASCII downloads, a missing file and a
// silent board, the UART left at the rate and frame asked, the port given
// back after every run. One boot per line setting, with a loader board on
// COM1 and a BASIC board on COM2 that both play at that setting (their
// answers take the setting's character times, and a 7-bit frame loses the
// top bit); the BASIC board falls silent after the two downloads, for the
// silent runs. Files are small at the low rates, where a byte takes up to
// 100 ms.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "support/loader_answers.h"
#include "tests/dos/dos_checks.h"
#include "tests/dos/dos_files.h"
#include "tests/dos/dos_line_pace.h"

namespace dos_testing {
namespace {

struct LineSetting {
    uint16_t baud;
    const char* frame;       // data bits, parity (N, O, E), stop bits
    const char* timer_mode;  // TIMERMOD's argument first; null: as the BIOS left it
};

// Every rate in the plain frame, and the other frames at the usual rate;
// that once more with the timer put in each mode a BIOS may leave (DOSBox
// leaves mode 3, SeaBIOS mode 2), where every pause must still count right.
const LineSetting kSettings[] = {
    {110, "8N1", nullptr},  {300, "8N1", nullptr},  {1200, "8N1", nullptr}, {2400, "8N1", nullptr},
    {4800, "8N1", nullptr}, {9600, "8N1", nullptr}, {9600, "7E1", nullptr}, {9600, "8N2", nullptr},
    {9600, "8O1", nullptr}, {9600, "8N1", "2"},     {9600, "8N1", "3"},
};

const char* const kPrograms[2] = {"KIVRO", "KIVROS"};

// The host build of the same profile as kPrograms[p], for the texts.
std::string host_program(int p) {
    DosPrograms programs;
    return p == 0 ? programs.host_kivro : programs.host_kivro_short;
}
const std::vector<std::string> kLines = {"10 A=1", "20 B=2"};
const uint16_t kFirstAddress = 0x0200;

// A boot that runs long has hung (a run that never ends): the whole table
// takes under a minute in DOSBox.
const std::chrono::seconds kBootLimit{120};
// QEMU boots side by side, each on a processor of its own while its
// program busy-waits (the ctest entry claims as many).
const size_t kQemuAtOnce = 2;

std::string setting_name(const LineSetting& s) {
    std::string name = std::to_string(s.baud) + " " + s.frame;
    return s.timer_mode == nullptr ? name : name + " timer mode " + s.timer_mode;
}

// Kivro's options for the setting.
std::vector<std::string> options_for(const LineSetting& s) {
    char parity = s.frame[1];
    return {"-b=" + std::to_string(s.baud), std::string("-d=") + s.frame[0], std::string("-s=") + s.frame[2],
            parity == 'N' ? "-p=0" : parity == 'O' ? "-p=1" : "-p=2"};
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// What LINECHK must report for `com` after a run at the setting: the line
// control bits and the divisor for the rate.
std::string uart_report(const char* com, const LineSetting& s) {
    unsigned lcr = static_cast<unsigned>(s.frame[0] - '5') | (s.frame[2] == '2' ? 0x04u : 0u) |
                   (s.frame[1] == 'O' ? 0x08u : s.frame[1] == 'E' ? 0x18u : 0u);
    char text[48];
    std::snprintf(text, sizeof text, "%s lcr=%02X divisor=%04X", com, lcr, 115200u / s.baud);
    return text;
}

// One record of 4 bytes at the low rates, two of 16 from 1200 up; bytes of
// many values, 0xFF among them.
std::string hex_data(const LineSetting& s) {
    std::string data;
    size_t size = s.baud < 1200 ? 4 : 32;
    for (size_t i = 0; i < size; ++i) data += static_cast<char>(0xFF - i * 37);
    return data;
}

// One boot at one setting and what its cases are.
struct RateRun {
    const LineSetting* setting = nullptr;
    std::unique_ptr<BoardSession> board;
    int hex[2] = {0, 0};     // per program, KIVRO and KIVROS
    int ascii[2] = {0, 0};
    int missing = 0;
    int silent[2] = {0, 0};
    // VECCHK's report after each run, and the port that run had.
    std::vector<std::pair<std::string, std::string>> port_reports;

    std::vector<std::string> summary_args(const char* com, bool ascii_mode) const {
        std::vector<std::string> args = {com};
        if (ascii_mode) args.push_back("-a");
        for (const std::string& option : options_for(*setting)) args.push_back(option);
        return args;
    }
};

std::unique_ptr<RateRun> prepare(const LineSetting& s, Emulator emulator) {
    auto run = std::make_unique<RateRun>();
    run->setting = &s;
    std::vector<std::string> line = {"--baud", std::to_string(s.baud), "--frame", s.frame};
    std::vector<std::string> loader = {"--loader"};
    // Each ASCII run ends lines with CRs, one for each line and one for each
    // handshake; the board answers two runs' worth.
    std::vector<std::string> basic = {"--basic", "--stop-after-lines", std::to_string(2 * (kLines.size() + 2))};
    loader.insert(loader.end(), line.begin(), line.end());
    basic.insert(basic.end(), line.begin(), line.end());
    run->board = std::make_unique<BoardSession>(loader, basic, emulator);
    if (!run->board->skip_reason.empty() || !run->board->failure.empty()) return run;

    DosSession& dos = *run->board->dos;
    dos.put_file("PROG.HEX", hex_file(hex_data(s), kFirstAddress));
    dos.put_file("PROG.BAS", basic_file(kLines));
    if (s.timer_mode != nullptr) {
        dos.put_program(DosPrograms().timer_mode, "TIMERMOD.COM");
        dos.add_line(std::string("TIMERMOD ") + s.timer_mode + " > NUL");
    }
    std::string options = joined(options_for(s));
    check_ports(dos, "V0.TXT");
    auto then_check = [&](const char* com) {
        std::string report = "V" + std::to_string(run->port_reports.size() + 1) + ".TXT";
        check_ports(dos, report);
        run->port_reports.push_back({report, com});
    };
    for (int p = 0; p < 2; ++p) {
        run->hex[p] = dos.add_case(std::string(kPrograms[p]) + " -c=1 " + options + " PROG.HEX");
        then_check("COM1");
    }
    for (int p = 0; p < 2; ++p) {
        run->ascii[p] = dos.add_case(std::string(kPrograms[p]) + " -c=2 -a " + options + " PROG.BAS");
        then_check("COM2");
    }
    dos.add_line("LINECHK > LINE.TXT");
    run->missing = dos.add_case("KIVRO -c=1 " + options + " NOFILE");
    then_check("COM1");
    for (int p = 0; p < 2; ++p) {
        run->silent[p] = dos.add_case(std::string(kPrograms[p]) + " -c=2 -a " + options + " PROG.BAS");
        then_check("COM2");
    }
    return run;
}

// DOSBox one boot at a time (its clock races after a stall, see
// CMakeLists.txt); QEMU, whose clock is the host's, a few at once.
void run_all(std::vector<std::unique_ptr<RateRun>>& runs, Emulator emulator) {
    size_t at_once = emulator == Emulator::qemu ? kQemuAtOnce : 1;
    for (size_t first = 0; first < runs.size(); first += at_once) {
        std::vector<std::thread> boots;
        for (size_t i = first; i < runs.size() && i < first + at_once; ++i)
            boots.emplace_back([&runs, i] { runs[i]->board->run(kBootLimit); });
        for (std::thread& boot : boots) boot.join();
    }
}

bool is_line_end(unsigned char byte) { return byte == '\r' || byte == '\n'; }
bool never(unsigned char) { return false; }

// The pace each run kept at the board, for the record: the HEX file's
// bytes and the ASCII lines' characters, median gap; and the time from a
// silent run's CR to the next run's, the answer window plus the ending and
// the next start.
void print_figures(const std::vector<std::unique_ptr<RateRun>>& runs) {
    size_t ascii_bytes = basic_line_bytes(kLines).size();
    for (const auto& run : runs) {
        if (run->board->dos == nullptr) continue;
        size_t hex_bytes = hex_line_bytes(hex_file(hex_data(*run->setting), kFirstAddress)).size();
        std::vector<ReceivedByte> com1 = run->board->com1->received();
        std::vector<ReceivedByte> com2 = run->board->com2->received();
        DosSession& dos = *run->board->dos;
        std::printf("[ FIGURES  ] %s %s:", dos.name(), setting_name(*run->setting).c_str());
        for (int p = 0; p < 2; ++p)
            std::printf(" HEX %s %d %.3f ms/byte;", kPrograms[p], dos.status(run->hex[p]),
                        median_gap_ms(com1, p * hex_bytes + 3, (p + 1) * hex_bytes - 2, never));
        for (int p = 0; p < 2; ++p)
            std::printf(" ASCII %s %d %.3f ms/char;", kPrograms[p], dos.status(run->ascii[p]),
                        median_gap_ms(com2, p * ascii_bytes, (p + 1) * ascii_bytes - 1, is_line_end));
        std::printf(" silent %d %d, CR to the next run's %.1f ms\n", dos.status(run->silent[0]), dos.status(run->silent[1]),
                    span_ms(com2, 2 * ascii_bytes, 2 * ascii_bytes + 1));
    }
    std::fflush(stdout);
}

template <Emulator kEmulator>
struct On {
    static constexpr Emulator emulator = kEmulator;
};

struct EmulatorName {
    template <typename T>
    static std::string GetName(int) {
        return T::emulator == Emulator::qemu ? "Qemu" : "Dosbox";
    }
};

template <typename OnEmulator>
class DosRates : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        skip = emulator_unavailable(OnEmulator::emulator);
        if (!skip.empty()) return;
        runs = new std::vector<std::unique_ptr<RateRun>>;
        for (const LineSetting& s : kSettings) runs->push_back(prepare(s, OnEmulator::emulator));
        skip = runs->front()->board->skip_reason;  // a build without kivro-board
        if (!skip.empty()) return;
        run_all(*runs, OnEmulator::emulator);
        print_figures(*runs);
    }
    static void TearDownTestSuite() {
        delete runs;
        runs = nullptr;
    }
    void SetUp() override {
        if (!skip.empty()) GTEST_SKIP() << skip;
    }

    static inline std::string skip;
    static inline std::vector<std::unique_ptr<RateRun>>* runs = nullptr;
};

using Emulators = ::testing::Types<On<Emulator::dosbox>, On<Emulator::qemu>>;
TYPED_TEST_SUITE(DosRates, Emulators, EmulatorName);

// A boot that did not reach its batch's end fails here; the other tests
// still check what its cases left, to show where it stopped.
TYPED_TEST(DosRates, EachBootRunsItsWholeBatch) {
    for (const auto& run : *this->runs) {
        SCOPED_TRACE(setting_name(*run->setting));
        EXPECT_EQ(run->board->failure, "");
    }
}

TYPED_TEST(DosRates, HexDownloadsLoadTheWholeFileWithBothPrograms) {
    for (const auto& run : *this->runs) {
        SCOPED_TRACE(setting_name(*run->setting));
        if (run->board->dos == nullptr) continue;
        std::string file = hex_file(hex_data(*run->setting), kFirstAddress);
        for (int p = 0; p < 2; ++p) {
            SCOPED_TRACE(kPrograms[p]);
            EXPECT_EQ(run->board->dos->status(run->hex[p]), 0) << run->board->dos->log();
            std::string opening = dos_summary(host_program(p), run->summary_args("-c=1", false)) +
                                  "\r\r\n*Downloading file \"PROG.HEX\"\r\n";
            EXPECT_EQ(testing_support::with_loader_answers_settled(run->board->dos->output(run->hex[p])),
                      opening + testing_support::kLoaderAnswers + "Download Completed...\r\n");
        }
        EXPECT_EQ(run->board->com1->memory_binary(), hex_data(*run->setting));
        // Both downloads, then the missing file's handshake.
        EXPECT_EQ(run->board->com1->received_bytes(), hex_line_bytes(file) + hex_line_bytes(file) + "\r");
    }
}

TYPED_TEST(DosRates, AsciiDownloadsStoreTheProgramWithBothPrograms) {
    std::string stored;
    for (const std::string& line : kLines) stored += line + "\n";
    for (const auto& run : *this->runs) {
        SCOPED_TRACE(setting_name(*run->setting));
        if (run->board->dos == nullptr) continue;
        for (int p = 0; p < 2; ++p) {
            SCOPED_TRACE(kPrograms[p]);
            EXPECT_EQ(run->board->dos->status(run->ascii[p]), 0) << run->board->dos->log();
            EXPECT_EQ(run->board->dos->output(run->ascii[p]),
                      dos_summary(host_program(p), run->summary_args("-c=2", true)) + basic_exchange("PROG.BAS", kLines));
        }
        EXPECT_EQ(run->board->com2->program(), stored);
        // Both downloads, then each silent run's handshake.
        EXPECT_EQ(run->board->com2->received_bytes(), basic_line_bytes(kLines) + basic_line_bytes(kLines) + "\r\r");
    }
}

TYPED_TEST(DosRates, TheUartIsLeftAtTheRateAndFrameAsked) {
    for (const auto& run : *this->runs) {
        SCOPED_TRACE(setting_name(*run->setting));
        if (run->board->dos == nullptr) continue;
        std::string report = run->board->dos->file("LINE.TXT");
        EXPECT_EQ(report_line(report, "COM1"), uart_report("COM1", *run->setting)) << report;
        EXPECT_EQ(report_line(report, "COM2"), uart_report("COM2", *run->setting)) << report;
    }
}

TYPED_TEST(DosRates, AMissingFileEndsWith255AfterTheHandshake) {
    for (const auto& run : *this->runs) {
        SCOPED_TRACE(setting_name(*run->setting));
        if (run->board->dos == nullptr) continue;
        EXPECT_EQ(run->board->dos->status(run->missing), 255) << run->board->dos->log();
        std::string out = run->board->dos->output(run->missing);
        EXPECT_NE(out.find("\r\r\n*ERROR - cannot open file \"NOFILE.hex\"\r\n\r\nERROR IN COMMAND LINE OPTIONS\r\n"),
                  std::string::npos)
            << out;
    }
}

TYPED_TEST(DosRates, ASilentBoardEndsTheRunWith255) {
    for (const auto& run : *this->runs) {
        SCOPED_TRACE(setting_name(*run->setting));
        if (run->board->dos == nullptr) continue;
        for (int p = 0; p < 2; ++p) {
            SCOPED_TRACE(kPrograms[p]);
            EXPECT_EQ(run->board->dos->status(run->silent[p]), 255) << run->board->dos->log();
            EXPECT_EQ(run->board->dos->output(run->silent[p]),
                      dos_summary(host_program(p), run->summary_args("-c=2", true)) +
                          "Board NOT Responding... Press RESET on Board\r\n"
                          "Kivro Terminates...\r\n"
                          "Board NOT Responding... Press RESET and Try Again\r\n");
        }
    }
}

TYPED_TEST(DosRates, EveryRunGivesThePortBack) {
    for (const auto& run : *this->runs) {
        SCOPED_TRACE(setting_name(*run->setting));
        if (run->board->dos == nullptr) continue;
        std::string before = run->board->dos->file("V0.TXT");
        for (const auto& [report, com] : run->port_reports) {
            SCOPED_TRACE(report);
            expect_port_given_back(before, run->board->dos->file(report), com);
        }
    }
}

}  // namespace
}  // namespace dos_testing
