// Runs that need no board, on each emulated PC: the .COM programs'
// command-line texts against the host build's, the processor check at the
// entry, and the runtime's millisecond delay.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "support/board_process.h"
#include "support/run_program.h"
#include "tests/dos/dos_checks.h"
#include "tests/dos/dos_programs.h"
#include "tests/dos/on_each_emulator.h"

namespace dos_testing {
namespace {

struct CommandLineCase {
    const char* dos_program;  // KIVRO or KIVROS
    const char* args;         // as typed after the program name
};

// None of these reaches the serial port.
const CommandLineCase kCases[] = {
    {"KIVRO", ""},
    {"KIVRO", "-x prog"},
    {"KIVRO", "-d=9 -s=3 -p=5"},
    {"KIVROS", "/B=1200\t-c=2   -D=7 /a"},
    {"KIVRO", "-c=1 -b=300 -b=-300 -d -s=2 -p=1 -p=0 --c=2 /c:2-5 one two -q "},
    {"KIVROS", "- //"},
    // Near the 127 characters a DOS command tail can hold.
    {"KIVRO", "-b=110 -b=150 -b=300 -b=600 -b=1200 -b=2400 -b=4800 -b=9600 -d=7 -d=8 -s=1 -s=2 "
              "-p=0 -p=1 -p=2 -c=1 -c=2 -a -z"},
};

std::vector<std::string> split_blanks(const std::string& args) {
    std::vector<std::string> words;
    std::string word;
    for (char c : args + " ") {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

// The program as an 8086 or a 286 would run it: the processor check's last
// branch, the one a 386 takes past the refusal, made two NOPs. It follows
// the test of FLAGS bits 12-14 (test $0x7000, %ax; jnz) near the entry.
std::string as_if_before_386(std::string program) {
    const std::string last_test("\xA9\x00\x70\x75", 4);
    size_t at = program.find(last_test);
    if (at == std::string::npos || at > 64) return "";
    program[at + 3] = '\x90';
    program[at + 4] = '\x90';
    return program;
}

// TIMERMOD's argument before each DELAYCHK; null: the timer as the BIOS
// left it. Only the mode is varied: DOSBox's count reads keep running down
// from 65536 whatever reload is written, while its ticks follow the reload.
const char* const kDelayTimerModes[] = {nullptr, "2", "3"};

template <typename OnEmulator>
class DosWithoutBoard : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        skip = emulator_unavailable(OnEmulator::emulator);
        if (!skip.empty()) return;
        DosPrograms programs;
        session = new_dos_session(OnEmulator::emulator, programs);
        session->put_program(programs.kivro, "KIVRO.COM");
        session->put_program(programs.kivro_short, "KIVROS.COM");
        session->put_program(programs.delay_check, "DELAYCHK.COM");
        for (const CommandLineCase& c : kCases)
            command_line_cases.push_back(session->add_case(std::string(c.dos_program) + " " + c.args));
        session->put_program(programs.timer_mode, "TIMERMOD.COM");
        // As the BIOS left the timer, then in each mode a BIOS may leave.
        for (const char* mode : kDelayTimerModes) {
            if (mode != nullptr) session->add_line(std::string("TIMERMOD ") + mode + " > NUL");
            delay_cases.push_back(session->add_case("DELAYCHK"));
        }
        std::string pre_386 = as_if_before_386(testing_support::read_file(programs.kivro));
        if (!pre_386.empty()) {
            session->put_file("PRE386.COM", pre_386);
            pre_386_case = session->add_case("PRE386 -c=1");
        }
        finished = session->run(std::chrono::seconds(120));
    }
    static void TearDownTestSuite() { session.reset(); }

    void SetUp() override {
        if (!skip.empty()) GTEST_SKIP() << skip;
        ASSERT_TRUE(finished) << session->name() << " did not finish:\n" << session->log();
    }

    static inline std::string skip;
    static inline std::unique_ptr<DosSession> session;
    static inline bool finished = false;
    static inline std::vector<int> command_line_cases;  // one for each of kCases
    static inline std::vector<int> delay_cases;         // one for each of kDelayTimerModes
    static inline int pre_386_case = 0;
};

TYPED_TEST_SUITE(DosWithoutBoard, Emulators, EmulatorName);

// The same bytes (each line feed as CR LF) and the same exit status. This
// covers what is DOS's own: the command tail split into arguments, the text
// stream, output to a file in 512-byte blocks and the final flush.
TYPED_TEST(DosWithoutBoard, CommandLineTextsAndStatusesMatchTheHostBuild) {
    DosSession& dos = *this->session;
    DosPrograms programs;
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const CommandLineCase& c = kCases[i];
        int n = this->command_line_cases[i];
        SCOPED_TRACE(std::string(c.dos_program) + " " + c.args);
        testing_support::ProgramRun host;
        host.path = std::string(c.dos_program) == "KIVRO" ? programs.host_kivro : programs.host_kivro_short;
        host.args = split_blanks(c.args);
        testing_support::ProgramResult expected = testing_support::run_program(host);
        ASSERT_EQ(expected.status, 255) << "each case is a rejected command line";
        EXPECT_EQ(dos.output(n), with_crlf(expected.output));
        EXPECT_EQ(dos.status(n), expected.status);
    }
}

// Each emulator's processor is a 386 or later: the processor check at the
// entry (platform/dos/start.S) lets each program through to its banner,
// where an older processor would get the one line and status 255.
TYPED_TEST(DosWithoutBoard, ProcessorCheckLetsA386Through) {
    DosSession& dos = *this->session;
    for (size_t i : {0, 3}) {  // KIVRO and KIVROS
        SCOPED_TRACE(std::string(kCases[i].dos_program) + " " + kCases[i].args);
        int n = this->command_line_cases[i];
        EXPECT_EQ(dos.output(n).find("needs a 386"), std::string::npos);
        EXPECT_EQ(dos.output(n).rfind("\r\nKivro Version 1.00", 0), 0u) << dos.output(n);
    }
}

// What an 8086, an 8088 or a 286 shows: one line, status 255, and nothing
// of the program, which would not run there.
TYPED_TEST(DosWithoutBoard, ProcessorBeforeThe386IsToldSo) {
    DosSession& dos = *this->session;
    ASSERT_NE(this->pre_386_case, 0) << "no test of FLAGS bits 12-14 near the entry of " << DosPrograms().kivro;
    EXPECT_EQ(dos.output(this->pre_386_case), "Kivro needs a 386 or later processor\r\n");
    EXPECT_EQ(dos.status(this->pre_386_case), 255);
}

// Counted in BIOS timer ticks, which run on the same emulated clock as the
// timer channel the delay reads, so a busy host slows both alike: within
// 2 % of its length (to a tick, counted from a tick's edge), whether the
// count falls by 1 a clock (mode 2) or by 2 (mode 3). A delay that assumed
// the wrong mode lasts half or twice its time.
TYPED_TEST(DosWithoutBoard, DelayLastsItsMillisecondsInEitherTimerMode) {
    DosSession& dos = *this->session;
    struct Measure {
        const char* name;
        double ms;
    };
    const Measure measures[] = {{"ONE_DELAY", 5000}, {"MANY_DELAYS", 2000}};
    for (size_t i = 0; i < std::size(kDelayTimerModes); ++i) {
        const char* mode = kDelayTimerModes[i];
        SCOPED_TRACE(mode == nullptr ? "timer as found" : std::string("timer mode ") + mode);
        int number = this->delay_cases[i];
        EXPECT_EQ(dos.status(number), 0);
        std::string report = dos.output(number);
        for (const Measure& m : measures) {
            size_t at = report.find(std::string(m.name) + " ticks=");
            ASSERT_NE(at, std::string::npos) << report;
            int ticks = std::atoi(report.c_str() + at + std::strlen(m.name) + 7);
            double expected = m.ms * 18.2065 / 1000;
            EXPECT_GE(ticks, static_cast<int>(expected)) << m.name;
            EXPECT_LE(ticks, static_cast<int>(expected * 1.02)) << m.name;
        }
    }
}

}  // namespace
}  // namespace dos_testing
