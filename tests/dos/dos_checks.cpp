/*
 * Sets up an emulated PC with a board on each serial port, runs a batch on it and checks what the
 * batch left behind. The constructor only prepares: a suite then adds its cases to the session and
 * calls run() once. Trouble is kept in skip_reason or failure instead of being thrown, and later
 * steps look there first. The port checks compare VECCHK reports written by the batch before and
 * after a case.
 */
#include "tests/dos/dos_checks.h"

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace dos_testing {

std::string emulator_unavailable(Emulator emulator) {
    if (emulator == Emulator::qemu) return testing_support::qemu_dos_unavailable();
    return dosbox_path().empty() ? "dosbox is not installed" : "";
}

std::unique_ptr<DosSession> new_dos_session(Emulator emulator, const DosPrograms& programs) {
    if (emulator == Emulator::qemu) return std::make_unique<testing_support::QemuDosSession>(programs.power_off, programs.screen_text);
    return std::make_unique<DosboxSession>(programs.wait_ms);
}

BoardSession::BoardSession(const std::vector<std::string>& com1_args,
                           const std::vector<std::string>& com2_args, Emulator emulator) {
    DosPrograms programs;
    skip_reason = emulator_unavailable(emulator);
    if (!skip_reason.empty()) return;
    if (programs.board.empty()) {
        skip_reason = "this build has no kivro-board";
        return;
    }
    // The session comes first because the boards work in its folder; the ports are wired last,
    // once both boards are listening and their numbers are known.
    dos = new_dos_session(emulator, programs);
    com1 = std::make_unique<BoardListener>(programs.board, com1_args, dos->folder(), "com1");
    com2 = std::make_unique<BoardListener>(programs.board, com2_args, dos->folder(), "com2");
    if (!com1->ready() || !com2->ready()) {
        failure = "kivro-board did not start listening:\n" + com1->log() + com2->log();
        return;
    }
    dos->wire_serial(1, com1->port());
    dos->wire_serial(2, com2->port());
    dos->put_program(programs.kivro, "KIVRO.COM");
    dos->put_program(programs.kivro_short, "KIVROS.COM");
    dos->put_program(programs.vector_check, "VECCHK.COM");
    dos->put_program(programs.break_in, "BREAKIN.COM");
    dos->put_program(programs.line_check, "LINECHK.COM");
}

void BoardSession::run(std::chrono::seconds limit) {
    if (!skip_reason.empty() || !failure.empty()) return;
    bool finished = dos->run(limit);
    // Both boards are finished before the results are combined; a direct && would skip the second
    // when the first fails.
    bool com1_done = com1->finish();
    bool com2_done = com2->finish();
    bool boards_done = com1_done && com2_done;
    if (!finished) failure = std::string(dos->name()) + " did not finish the batch:\n" + dos->log();
    else if (!boards_done) failure = "a board did not end cleanly:\n" + com1->log() + com2->log();
}

void check_ports(DosSession& dos, const std::string& name) { dos.add_line("VECCHK > " + name); }

std::string report_line(const std::string& report, const std::string& what) {
    // The added space keeps a name from matching a longer one that starts the same way.
    size_t at = report.find(what + " ");
    if (at == std::string::npos) return "";
    size_t end = report.find_first_of("\r\n", at);
    return report.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

void expect_port_given_back(const std::string& before, const std::string& after, const std::string& com) {
    std::string was = report_line(before, com);
    ASSERT_FALSE(was.empty()) << "no " << com << " line in:\n" << before;
    // Keeps the part before " masked=", the port and its vector, which must not change; the state
    // after it is compared with fixed values, whatever it was before.
    std::string vector = was.substr(0, was.find(" masked="));
    EXPECT_EQ(report_line(after, com), vector + " masked=1 ier=00 mcr=00 dlab=0");
    for (const char* vectors : {"BREAK", "FAULTS"}) {
        // If both reports lacked the line, the comparison below would find two empty strings equal
        // and pass.
        EXPECT_NE(report_line(before, vectors), "") << before;
        EXPECT_EQ(report_line(after, vectors), report_line(before, vectors));
    }
}

std::string dos_summary(const std::string& host_program, const std::vector<std::string>& args) {
    // Without a file name the host build rejects the command line right
    // after the summary, which is all we take.
    testing_support::ProgramRun run;
    run.path = host_program;
    run.args = args;
    std::string out = testing_support::run_program(run).output;
    // If the message is missing, find gives npos and the whole output is kept, so a caller's
    // comparison shows what was printed.
    size_t end = out.find("ERROR - NO FILE SPECIFIED\n");
    return with_crlf(out.substr(0, end));
}

}  // namespace dos_testing
