// What the DOS tests of a serial run share: the session with its boards, on
// either emulator, and the checks that recur.
#ifndef KIVRO_TESTS_DOS_DOS_CHECKS_H
#define KIVRO_TESTS_DOS_DOS_CHECKS_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/board_listener.h"
#include "support/dos_session.h"
#include "support/dosbox_session.h"
#include "support/qemu_dos_session.h"
#include "tests/dos/dos_programs.h"

namespace dos_testing {

using testing_support::BoardListener;
using testing_support::DosSession;
using testing_support::DosboxSession;
using testing_support::ReceivedByte;
using testing_support::dosbox_path;

// The PCs the DOS programs are tested on: DOSBox with its own DOS, and
// FreeDOS on SeaBIOS in QEMU.
enum class Emulator { dosbox, qemu };

// Why `emulator` cannot run here; "" when it can.
std::string emulator_unavailable(Emulator emulator);

// A fresh session on `emulator`, holding the helpers it needs to run a batch.
std::unique_ptr<DosSession> new_dos_session(Emulator emulator, const DosPrograms& programs);

// A session whose COM1 and COM2 each lead to a board of their own, with
// the programs and the helpers on its drive.
struct BoardSession {
    // Empty when the session can run; else why it cannot (a skip or a fault).
    std::string skip_reason;
    std::string failure;
    std::unique_ptr<DosSession> dos;
    std::unique_ptr<BoardListener> com1;
    std::unique_ptr<BoardListener> com2;

    // Starts the boards (their arguments: --loader, --basic, faults).
    BoardSession(const std::vector<std::string>& com1_args, const std::vector<std::string>& com2_args,
                 Emulator emulator);
    // Runs the emulator, then lets the boards write their reports.
    void run(std::chrono::seconds limit = std::chrono::seconds(300));
};

// A test suite whose tests all read one session: the suite's own
// SetUpTestSuite makes `board` on its emulator, adds its cases and runs it.
template <typename Suite>
class DosSessionSuite : public ::testing::Test {
protected:
    static void TearDownTestSuite() {
        delete board;
        board = nullptr;
    }
    void SetUp() override {
        if (!board->skip_reason.empty()) GTEST_SKIP() << board->skip_reason;
        ASSERT_EQ(board->failure, "");
    }

    static inline BoardSession* board = nullptr;
};

// The report of VECCHK run as a batch line `VECCHK > name`.
void check_ports(DosSession& dos, const std::string& name);

// The line of VECCHK's report that starts with `what` (COM1, COM2, BREAK).
std::string report_line(const std::string& report, const std::string& what);

// How a run that had the port `com` open must leave it: the vector as it
// was before, the line masked at the interrupt controller, the UART's
// interrupts and modem lines off, the divisor latch closed; and the
// Ctrl-Break and processor fault vectors as they were.
void expect_port_given_back(const std::string& before, const std::string& after, const std::string& com);

// The banner and the settings summary as the host build prints them for
// `args` (the options alone, no file name), with DOS line ends.
std::string dos_summary(const std::string& host_program, const std::vector<std::string>& args);

}  // namespace dos_testing

#endif
