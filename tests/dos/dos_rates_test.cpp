// Both programs at every rate in every frame, on each emulated PC (DOSBox;
// FreeDOS in QEMU), with the timer in either mode a BIOS may leave: HEX and
// ASCII downloads, a missing file and a silent board, the UART left at the
// rate and frame asked, the port given back after every run. One boot per
// line setting, with a loader board on COM1 and a BASIC board on COM2 that
// both play at that setting (their answers take the setting's character
// times, and a 7-bit frame loses the top bit); the BASIC board falls silent
// after the two downloads, for the silent runs. Files are small at the low
// rates, where a byte takes up to 100 ms.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <thread>

#include "support/loader_answers.h"
#include "tests/dos/dos_checks.h"
#include "tests/dos/dos_files.h"
#include "tests/dos/dos_line_pace.h"
#include "tests/dos/on_each_emulator.h"

namespace dos_testing {
namespace {

struct LineSetting {
    uint16_t baud;
    const char* frame;  // data bits, parity (N, O, E), stop bits
    char timer_mode;    // TIMERMOD's argument before the runs, '2' or '3'
};

const uint16_t kRates[] = {110, 300, 1200, 2400, 4800, 9600};
const char* const kFrames[] = {"8N1", "7E1", "8N2", "8O1"};

// Every rate in every frame. The timer's mode alternates along a rate's
// frames and along a frame's rates, so that each rate and each frame runs
// under both modes a BIOS may leave (DOSBox's leaves mode 3, SeaBIOS mode
// 2), where every pause must still count right.
std::vector<LineSetting> all_settings() {
    std::vector<LineSetting> settings;
    for (size_t r = 0; r < std::size(kRates); ++r)
        for (size_t f = 0; f < std::size(kFrames); ++f)
            settings.push_back({kRates[r], kFrames[f], (r + f) % 2 == 0 ? '3' : '2'});
    return settings;
}
const std::vector<LineSetting> kSettings = all_settings();

const char* const kPrograms[2] = {"KIVRO", "KIVROS"};

// The host build of the same profile as kPrograms[p], for the texts.
std::string host_program(int p) {
    DosPrograms programs;
    return p == 0 ? programs.host_kivro : programs.host_kivro_short;
}
const std::vector<std::string> kLines = {"10 A=1", "20 B=2"};
const uint16_t kFirstAddress = 0x0200;

// A boot that runs long has hung (a run that never ends): the longest, at
// 110 baud in DOSBox, takes about 20 s.
const std::chrono::seconds kBootLimit{120};
// QEMU boots side by side, each on a processor of its own while its
// program busy-waits (the ctest entry claims as many).
const size_t kQemuAtOnce = 2;
// DOSBox's boots below this rate go side by side too, all eight at once:
// there the handshake's window (six characters) is 200 ms and more, which
// no catching up of DOSBox's clock after a stall eats, and these boots,
// with a byte taking 33 to 100 ms, are the table's longest (8 to 19 s; a
// DOSBox session keeps a tenth of a processor busy). From 1200 up the
// window is 50 ms down to 10, and those boots run one at a time (see
// CMakeLists.txt).
const uint16_t kDosboxSideBySideBelow = 1200;
const size_t kDosboxAtOnce = 8;

std::string setting_name(const LineSetting& s) {
    return std::to_string(s.baud) + " " + s.frame + " timer mode " + s.timer_mode;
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
    double boot_s = 0;  // the boot's wall time, start to end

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
    dos.put_program(DosPrograms().timer_mode, "TIMERMOD.COM");
    dos.add_line(std::string("TIMERMOD ") + s.timer_mode + " > TIMER.TXT");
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

// The boots that go side by side, in turn: QEMU's a few at a time, its
// clock being the host's; DOSBox's low rates all at once, the rest one by
// one.
std::vector<std::vector<size_t>> boot_turns(const std::vector<std::unique_ptr<RateRun>>& runs, Emulator emulator) {
    std::vector<std::vector<size_t>> turns;
    std::vector<size_t> together;
    auto close_turn = [&] {
        if (!together.empty()) turns.push_back(together);
        together.clear();
    };
    for (size_t i = 0; i < runs.size(); ++i) {
        bool shares = emulator == Emulator::qemu || runs[i]->setting->baud < kDosboxSideBySideBelow;
        size_t at_once = emulator == Emulator::qemu ? kQemuAtOnce : kDosboxAtOnce;
        if (!shares || together.size() == at_once) close_turn();
        together.push_back(i);
        if (!shares) close_turn();
    }
    close_turn();
    return turns;
}

void timed_boot(RateRun& run) {
    auto start = std::chrono::steady_clock::now();
    run.board->run(kBootLimit);
    run.boot_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run_all(std::vector<std::unique_ptr<RateRun>>& runs, Emulator emulator) {
    for (const std::vector<size_t>& turn : boot_turns(runs, emulator)) {
        std::vector<std::thread> boots;
        for (size_t i : turn) boots.emplace_back([&runs, i] { timed_boot(*runs[i]); });
        for (std::thread& boot : boots) boot.join();
    }
}

bool is_line_end(unsigned char byte) { return byte == '\r' || byte == '\n'; }
bool never(unsigned char) { return false; }

// The pace each run kept at the board, for the record: the HEX file's
// bytes and the ASCII lines' characters, median gap; and the time from a
// silent run's CR to the next run's, the answer window plus the ending and
// the next start; and how long the boot took, start to end, side by side
// with the others of its turn.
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
        std::printf(" silent %d %d, CR to the next run's %.1f ms; boot %.1f s\n", dos.status(run->silent[0]),
                    dos.status(run->silent[1]), span_ms(com2, 2 * ascii_bytes, 2 * ascii_bytes + 1), run->boot_s);
    }
    std::fflush(stdout);
}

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

// TIMERMOD's read-back of channel 0 right after it set the mode (bits 1-3
// are the mode): the runs after it count their pauses on that timer.
TYPED_TEST(DosRates, TheRunsFindTheTimerInTheModeAsked) {
    for (const auto& run : *this->runs) {
        SCOPED_TRACE(setting_name(*run->setting));
        if (run->board->dos == nullptr) continue;
        std::string report = run->board->dos->file("TIMER.TXT");
        size_t at = report.find("TIMER status=");
        if (at == std::string::npos) {
            ADD_FAILURE() << "no status in: " << report;
            continue;
        }
        unsigned long status = std::strtoul(report.c_str() + at + 13, nullptr, 16);
        EXPECT_EQ((status >> 1) & 7, static_cast<unsigned long>(run->setting->timer_mode - '0')) << report;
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
