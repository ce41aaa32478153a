// Boards that answer a CR at length, on each emulated PC (DOSBox; FreeDOS
// in QEMU): four CR LF bytes, 6 ms of
// silence and four more before the prompt (an interpreter's blank lines),
// past the handshake's window at 9600 baud and at 1200; without the prompt;
// talking without end; the prompt alone. Both programs, both modes.
//
// The talkative runs repeat KIVRO_DOS_RUNS times (default 1), in DOSBox on
// its KIVRO_DOS_CYCLES ("max", "fixed 3000"; default the session's), so
// that the same suite counts how often they go through on a fast and a
// slow PC.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdio>

#include "tests/dos/dos_checks.h"

namespace dos_testing {
namespace {

const char kShape[] = "\\r\\n\\r\\n{6ms}\\r\\n\\r\\n";
// The board's four CR LF pairs as the DOS console shows them.
const std::string kBlankLines = "\r\r\n\r\r\n\r\r\n\r\r\n";
const std::string kNotResponding = "Board NOT Responding... Press RESET and Try Again\r\n";
const char kLine[] = "10 A=1";

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

int runs_asked() {
    const char* runs = getenv("KIVRO_DOS_RUNS");
    return runs != nullptr && atoi(runs) > 0 ? atoi(runs) : 1;
}

void put_files(DosSession& dos) {
    dos.put_file("PROG.HEX", ":00000001FF\r\n");
    dos.put_file("PROG.BAS", std::string(kLine) + "\r\n");
}

// One program's runs of one case, and what each showed.
struct Series {
    const char* what;
    std::string program;  // the host build's, for the summary
    std::vector<std::string> options;
    std::vector<int> cases;
};

// A loader on COM1 and an interpreter on COM2, both talkative, at `Baud`.
template <int Baud, Emulator On>
class DosTalkativeBoard : public DosSessionSuite<DosTalkativeBoard<Baud, On>> {
protected:
    using Base = DosSessionSuite<DosTalkativeBoard<Baud, On>>;

    static void SetUpTestSuite() {
        std::string baud = std::to_string(Baud);
        Base::board = new BoardSession({"--loader", "--baud", baud, "--answer", kShape},
                                       {"--basic", "--baud", baud, "--answer", kShape}, On);
        if (Base::board->dos == nullptr || !Base::board->failure.empty()) return;
        DosSession& dos = *Base::board->dos;
        const char* cycles = getenv("KIVRO_DOS_CYCLES");
        if (cycles != nullptr && On == Emulator::dosbox) static_cast<DosboxSession&>(dos).set_cycles(cycles);
        put_files(dos);
        DosPrograms programs;
        std::string rate = "-b=" + baud;
        series = {
            {"KIVRO, Intel HEX", programs.host_kivro, {"-c=1", rate}, {}},
            {"KIVROS, Intel HEX", programs.host_kivro_short, {"-c=1", rate}, {}},
            {"KIVRO, ASCII", programs.host_kivro, {"-c=2", rate, "-a"}, {}},
            {"KIVROS, ASCII", programs.host_kivro_short, {"-c=2", rate, "-a"}, {}},
        };
        std::string commands[] = {"KIVRO -c=1 " + rate + " PROG.HEX", "KIVROS -c=1 " + rate + " PROG.HEX",
                                  "KIVRO -c=2 " + rate + " -a PROG.BAS", "KIVROS -c=2 " + rate + " -a PROG.BAS"};
        // At 1200 the loader's prompt after the end record (25 ms) can answer
        // the final handshake, and the final CR's own answer is left on the
        // line. QEMU keeps it for the port until the next run opens it, whose
        // handshake then hears the leftover: the Intel HEX runs at 1200 are
        // DOSBox's (and the virtual clock's) there.
        size_t first = On == Emulator::qemu && Baud == 1200 ? 2 : 0;
        series.erase(series.begin(), series.begin() + static_cast<long>(first));
        for (int run = 0; run < runs_asked(); ++run)
            for (size_t i = 0; i < series.size(); ++i) series[i].cases.push_back(dos.add_case(commands[first + i]));
        Base::board->run();
    }

    // Each run as a whole: the first handshake's answer heard out to its
    // prompt, the file sent, the final handshake's answer too.
    void expect_every_run_hears_the_answer_out() {
        for (const Series& s : series) {
            bool ascii = s.options.back() == "-a";
            std::string begins = dos_summary(s.program, s.options) + kBlankLines +
                                 (ascii ? ">Downloading file \"PROG.BAS\"\r\n" + std::string(kLine) + "\r\r\n>"
                                        : "*Downloading file \"PROG.HEX\"\r\n");
            // The loader's answer to the end record may still be coming in as
            // the final handshake starts, and answer it.
            std::string ends = ascii ? kBlankLines + ">Download Completed...\r\n" : "*Download Completed...\r\n";
            int passed = 0;
            for (int n : s.cases) {
                std::string out = Base::board->dos->output(n);
                int status = Base::board->dos->status(n);
                bool good = status == 0 && out.compare(0, begins.size(), begins) == 0 && ends_with(out, ends);
                EXPECT_TRUE(good) << s.what << " at " << Baud << " in " << Base::board->dos->name() << ", case " << n
                                  << ", status " << status << ":\n"
                                  << out;
                passed += good ? 1 : 0;
            }
            std::printf("%s at %d baud in %s: %d of %zu\n", s.what, Baud, Base::board->dos->name(), passed,
                        s.cases.size());
        }
    }

    static inline std::vector<Series> series;
};

using DosTalkativeAt9600 = DosTalkativeBoard<9600, Emulator::dosbox>;
using DosTalkativeAt1200 = DosTalkativeBoard<1200, Emulator::dosbox>;
using QemuTalkativeAt9600 = DosTalkativeBoard<9600, Emulator::qemu>;
using QemuTalkativeAt1200 = DosTalkativeBoard<1200, Emulator::qemu>;

TEST_F(DosTalkativeAt9600, EveryRunHearsTheAnswerOut) { expect_every_run_hears_the_answer_out(); }
TEST_F(DosTalkativeAt1200, EveryRunHearsTheAnswerOut) { expect_every_run_hears_the_answer_out(); }
TEST_F(QemuTalkativeAt9600, EveryRunHearsTheAnswerOut) { expect_every_run_hears_the_answer_out(); }
TEST_F(QemuTalkativeAt1200, EveryRunHearsTheAnswerOut) { expect_every_run_hears_the_answer_out(); }

// A session whose two boards get one run each, on `On`.
template <typename Suite, Emulator On>
class OneRunEach : public DosSessionSuite<Suite> {
protected:
    using Base = DosSessionSuite<Suite>;

    static void start(const std::vector<std::string>& com1, const char* com1_run,
                      const std::vector<std::string>& com2, const char* com2_run) {
        Base::board = new BoardSession(com1, com2, On);
        if (Base::board->dos == nullptr || !Base::board->failure.empty()) return;
        DosSession& dos = *Base::board->dos;
        put_files(dos);
        com1_case = dos.add_case(com1_run);
        com2_case = dos.add_case(com2_run);
        Base::board->run();
    }
    static inline int com1_case = 0;
    static inline int com2_case = 0;
};

template <Emulator On>
class TalkativeFaults : public OneRunEach<TalkativeFaults<On>, On> {
protected:
    using Base = OneRunEach<TalkativeFaults<On>, On>;

    // 3,000 letters go on for 3.1 s at 9600, well past the answer's bound.
    static void SetUpTestSuite() {
        Base::start({"--loader", "--no-prompt", "--answer", kShape}, "KIVRO -c=1 PROG.HEX",
                    {"--basic", "--no-prompt", "--answer", std::string(3000, 'x')}, "KIVROS -c=2 -a PROG.BAS");
    }

    void expect_an_answer_without_the_prompt_ends_at_its_silence() {
        BoardSession& session = *Base::board;
        DosPrograms programs;
        EXPECT_EQ(session.dos->output(Base::com1_case),
                  dos_summary(programs.host_kivro, {"-c=1"}) + kBlankLines + kNotResponding);
        EXPECT_EQ(session.dos->status(Base::com1_case), 255);
        EXPECT_EQ(session.com1->received_bytes(), "\r");
    }

    void expect_a_board_that_talks_without_end_is_reported() {
        BoardSession& session = *Base::board;
        DosPrograms programs;
        std::string out = session.dos->output(Base::com2_case);
        std::string summary = dos_summary(programs.host_kivro_short, {"-c=2", "-a"});
        EXPECT_EQ(session.dos->status(Base::com2_case), 255);
        ASSERT_EQ(out.compare(0, summary.size(), summary), 0) << out;
        EXPECT_TRUE(ends_with(out, "x\r\n" + kNotResponding)) << out;
        // Heard for about a second of it (960 characters), not to its end.
        std::string letters = out.substr(summary.size(), out.size() - summary.size() - 2 - kNotResponding.size());
        EXPECT_EQ(letters, std::string(letters.size(), 'x'));
        EXPECT_LT(letters.size(), 2000u);
        EXPECT_GT(letters.size(), 500u);
        EXPECT_EQ(session.com2->received_bytes(), "\r");
    }
};

using DosTalkativeFaults = TalkativeFaults<Emulator::dosbox>;
using QemuTalkativeFaults = TalkativeFaults<Emulator::qemu>;

TEST_F(DosTalkativeFaults, AnAnswerWithoutThePromptEndsAtItsSilence) {
    expect_an_answer_without_the_prompt_ends_at_its_silence();
}
TEST_F(DosTalkativeFaults, ABoardThatTalksWithoutEndIsReported) { expect_a_board_that_talks_without_end_is_reported(); }
TEST_F(QemuTalkativeFaults, AnAnswerWithoutThePromptEndsAtItsSilence) {
    expect_an_answer_without_the_prompt_ends_at_its_silence();
}
TEST_F(QemuTalkativeFaults, ABoardThatTalksWithoutEndIsReported) { expect_a_board_that_talks_without_end_is_reported(); }

template <Emulator On>
class PromptAlone : public OneRunEach<PromptAlone<On>, On> {
protected:
    using Base = OneRunEach<PromptAlone<On>, On>;

    static void SetUpTestSuite() {
        Base::start({"--loader", "--answer", ""}, "KIVRO -c=1 PROG.HEX", {"--basic", "--answer", ""},
                    "KIVROS -c=2 -a PROG.BAS");
    }

    void expect_a_prompt_as_the_first_byte_ends_the_handshake() {
        BoardSession& session = *Base::board;
        DosPrograms programs;
        std::string hex = session.dos->output(Base::com1_case);
        std::string hex_begins = dos_summary(programs.host_kivro, {"-c=1"}) + "*Downloading file \"PROG.HEX\"\r\n";
        EXPECT_EQ(hex.compare(0, hex_begins.size(), hex_begins), 0) << hex;
        EXPECT_TRUE(ends_with(hex, "*Download Completed...\r\n")) << hex;
        EXPECT_EQ(session.dos->status(Base::com1_case), 0);
        EXPECT_EQ(session.dos->output(Base::com2_case), dos_summary(programs.host_kivro_short, {"-c=2", "-a"}) +
                                                          ">Downloading file \"PROG.BAS\"\r\n" + kLine +
                                                          "\r\r\n>>Download Completed...\r\n");
        EXPECT_EQ(session.dos->status(Base::com2_case), 0);
    }
};

using DosPromptAlone = PromptAlone<Emulator::dosbox>;
using QemuPromptAlone = PromptAlone<Emulator::qemu>;

TEST_F(DosPromptAlone, APromptAsTheFirstByteEndsTheHandshake) { expect_a_prompt_as_the_first_byte_ends_the_handshake(); }
TEST_F(QemuPromptAlone, APromptAsTheFirstByteEndsTheHandshake) { expect_a_prompt_as_the_first_byte_ends_the_handshake(); }

}  // namespace
}  // namespace dos_testing
