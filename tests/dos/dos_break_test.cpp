// Ctrl-Break and Ctrl-C in the middle of an ASCII download, on each emulated
// PC. With no display no key can be typed, so BREAKIN.COM, resident, does
// what the keyboard would a second into the run: Ctrl-Break through int 1Bh
// as the BIOS reports it, or a Ctrl-C keystroke in the BIOS keyboard buffer
// (SeaBIOS takes it as DOSBox's BIOS does, and FreeDOS finds it there). The
// run must close the port before it ends, and restore the Ctrl-Break vector.
// A processor fault with the port open (FAULTRUN.COM) is the other way out
// that nobody asked for, and must end the same way.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "tests/dos/dos_checks.h"
#include "tests/dos/on_each_emulator.h"

namespace dos_testing {
namespace {

struct FaultCase {
    const char* kind;    // FAULTRUN's argument
    const char* name;    // as the runtime reports it
    const char* report;  // VECCHK's after the run
};

const FaultCase kFaultCases[] = {
    {"D", "Divide Error", "VFD.TXT"},
    {"U", "Invalid Opcode", "VFU.TXT"},
    {"O", "Overflow", "VFO.TXT"},
};

// Long enough to be under way when the break comes (18 ticks, a second).
std::string long_program() {
    std::string file;
    for (int n = 10; n <= 400; n += 10) file += std::to_string(n) + " PRINT " + std::to_string(n * n) + "\r\n";
    return file;
}

template <typename OnEmulator>
class DosBreak : public DosSessionSuite<DosBreak<OnEmulator>> {
protected:
    using Base = DosSessionSuite<DosBreak<OnEmulator>>;

    static void SetUpTestSuite() {
        Base::board = new BoardSession({"--basic"}, {"--basic"}, OnEmulator::emulator);
        if (Base::board->dos == nullptr || !Base::board->failure.empty()) return;
        DosSession& dos = *Base::board->dos;
        dos.put_file("LONG.BAS", long_program());
        check_ports(dos, "V0.TXT");
        dos.add_line("BREAKIN B 18 > NUL");
        ctrl_break_case = dos.add_case("KIVRO -c=1 -a LONG.BAS");
        check_ports(dos, "V1.TXT");
        dos.add_line("BREAKIN C 18 > NUL");
        ctrl_c_case = dos.add_case("KIVROS -c=2 -a LONG.BAS");
        check_ports(dos, "V2.TXT");
        dos.put_program(DosPrograms().fault_run, "FAULTRUN.COM");
        for (const FaultCase& c : kFaultCases) {
            fault_case_numbers.push_back(dos.add_case(std::string("FAULTRUN ") + c.kind));
            check_ports(dos, c.report);
        }
        Base::board->run();
    }
    static inline int ctrl_break_case = 0;
    static inline int ctrl_c_case = 0;
    static inline std::vector<int> fault_case_numbers;  // one for each of kFaultCases
};

TYPED_TEST_SUITE(DosBreak, Emulators, EmulatorName);

TYPED_TEST(DosBreak, InterruptedRunClosesThePortAndEndsWith255) {
    struct Run {
        const char* how;
        int number;
        BoardListener* board;
        const char* com;
        const char* report;
    };
    const Run runs[] = {
        {"Ctrl-Break", this->ctrl_break_case, this->board->com1.get(), "COM1", "V1.TXT"},
        {"Ctrl-C", this->ctrl_c_case, this->board->com2.get(), "COM2", "V2.TXT"},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.how);
        EXPECT_EQ(this->board->dos->status(run.number), 255);
        std::string out = this->board->dos->output(run.number);
        EXPECT_NE(out.find("Downloading file \"LONG.BAS\"\r\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("Download Completed"), std::string::npos);
        // Broken off under way: some of the file went out, not all of it.
        size_t sent = run.board->received_bytes().size();
        EXPECT_GT(sent, 1u);
        EXPECT_LT(sent, long_program().size());
        expect_port_given_back(this->board->dos->file("V0.TXT"), this->board->dos->file(run.report), run.com);
    }
}

// The fault is reported with where it happened, the abort handler gives the
// port back, and nothing after the faulting instruction runs.
TYPED_TEST(DosBreak, ProcessorFaultWithThePortOpenClosesItAndEndsWith255) {
    ASSERT_EQ(this->fault_case_numbers.size(), std::size(kFaultCases));
    for (size_t i = 0; i < std::size(kFaultCases); ++i) {
        const FaultCase& c = kFaultCases[i];
        SCOPED_TRACE(c.kind);
        int number = this->fault_case_numbers[i];
        EXPECT_EQ(this->board->dos->status(number), 255);
        std::string out = this->board->dos->output(number);
        std::string line = std::string("PORT OPEN\r\n\r\nKivro Terminates... Processor Fault: ") + c.name + " at ";
        ASSERT_EQ(out.substr(0, line.size()), line) << out;
        EXPECT_EQ(out.substr(line.size() + 9), "\r\nSerial Port Closed\r\n") << out;
        expect_port_given_back(this->board->dos->file("V0.TXT"), this->board->dos->file(c.report), "COM1");
    }
}

}  // namespace
}  // namespace dos_testing
