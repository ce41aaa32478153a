#include "tests/soak/fault_plan.h"

#include <csignal>

namespace soak {

namespace {

int pick(std::mt19937_64& rng, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
}

const FaultInfo* info_of(Fault fault) {
    for (const FaultInfo& f : fault_table())
        if (f.fault == fault) return &f;
    return nullptr;
}

}  // namespace

const std::vector<FaultInfo>& fault_table() {
    static const std::vector<FaultInfo> table = {
        {Fault::none, "none", true},
        {Fault::silent, "silent board", true},
        {Fault::no_prompt, "no prompt", true},
        {Fault::slow_answer, "slow answer", false},
        {Fault::stop_mid_file, "board stops mid-file", true},
        {Fault::chatter_short, "chatter, short", true},
        {Fault::chatter_long, "chatter past the end", false},
        {Fault::fast_chatter, "fast chatter (output held)", false},
        {Fault::flood_stalled, "flood, stalled terminal, SIGINT", false},
        {Fault::pipe_full, "output to a full pipe, SIGINT", false},
        {Fault::escapes, "escape sequences", false},
        {Fault::board_killed, "line lost (board killed)", true},
        {Fault::sigint, "SIGINT", true},
        {Fault::sigterm, "SIGTERM", true},
        {Fault::sigquit, "SIGQUIT, another run", true},
        {Fault::sigusr1, "SIGUSR1, another run", true},
        {Fault::sigkill, "SIGKILL, another run", true},
        {Fault::terminal_closed, "terminal closed", true},
        {Fault::hangup_ignored, "terminal closed, nohup", true},
        {Fault::closed_streams, "stdin, stdout, stderr closed", true},
        {Fault::missing_file, "missing file", true},
        {Fault::directory_file, "directory as file", false},
        {Fault::unreadable_file, "unreadable file", false},
        {Fault::read_fails_first, "read fails at once", false},
        {Fault::read_fails_later, "read fails mid-file", false},
        {Fault::bad_option, "bad option", false},
        {Fault::no_port, "port cannot open", false},
        {Fault::port_held, "port held by another", false},
        {Fault::connect_stuck, "TCP connect stuck, SIGINT", false},
        {Fault::hung_mount, "file open on a hung mount, SIGINT", false},
        {Fault::many_processes, "1,000 more processes, SIGINT", true},
        {Fault::sparse_file, "200 GB sparse file, SIGINT", true},
        {Fault::silent_name_server, "silent name server, SIGINT", false},
        {Fault::guardian_stopped, "guardian stopped, SIGINT", true},
        {Fault::fifo_file, "FIFO as file, SIGINT", false},
        {Fault::flag_left, "killed with its guardian, a run", false},
        {Fault::output_to_line, "output to the line itself", false},
        {Fault::server_7e2, "terminal server, 2400 7E2", true},
        {Fault::server_refuses, "server refuses RFC 2217", false},
        {Fault::server_unanswered, "server never confirms settings", false},
        {Fault::server_hangs_up, "server hangs up mid-file", true},
        {Fault::server_stops_binary, "server stops binary mid-file", true},
        {Fault::server_hangs_up_opening, "server hangs up at the settings", false},
    };
    return table;
}

bool is_held_wait(Fault fault) {
    switch (fault) {
    case Fault::hung_mount:
    case Fault::many_processes:
    case Fault::sparse_file:
    case Fault::silent_name_server:
    case Fault::guardian_stopped:
    case Fault::fifo_file: return true;
    default: return false;
    }
}

bool is_server_fault(Fault fault) {
    switch (fault) {
    case Fault::server_7e2:
    case Fault::server_refuses:
    case Fault::server_unanswered:
    case Fault::server_hangs_up:
    case Fault::server_stops_binary:
    case Fault::server_hangs_up_opening: return true;
    default: return false;
    }
}

const char* fault_name(Fault fault) {
    const FaultInfo* f = info_of(fault);
    return f != nullptr ? f->name : "?";
}

std::vector<Fault> all_faults() {
    std::vector<Fault> faults;
    for (const FaultInfo& f : fault_table()) faults.push_back(f.fault);
    return faults;
}

// The alternate screen, a title, cursor position reports asked for (which
// the terminal would type into the shell), CSI raw and in UTF-8, and some
// UTF-8 text that must come through as it is. No '*': that is the prompt.
const char kEscapes[] = "\x1b[?1049h\x1b]0;kivro-soak\a\x1b[6n\x9b" "6n\xc2\x9b" "6n\x1b[?1049l caf\xc3\xa9 \xe2\x82\xac";
const char kEscapesShown[] = "^[[?1049h^[]0;kivro-soak\a^[[6n^[[6n^[[6n^[[?1049l caf\xc3\xa9 \xe2\x82\xac";

TrialPlan draw_plan(uint64_t seed, Fault fault) {
    std::mt19937_64 rng(seed);
    TrialPlan plan;
    plan.seed = seed;
    plan.fault = fault;
    const FaultInfo* info = info_of(fault);
    plan.ascii = info != nullptr && info->basic_too && pick(rng, 0, 9) < 4;
    plan.port = pick(rng, 1, 2);
    plan.units = plan.ascii ? pick(rng, 1, 4) : pick(rng, 1, 8);
    switch (plan.fault) {
    case Fault::slow_answer:
        // Past the handshake's 10 ms and the 40 ms a tty line adds for an
        // answer held back on the way, with room for a busy machine's late
        // wake-ups.
        plan.slow_ms = pick(rng, 100, 250);
        break;
    case Fault::stop_mid_file:
        // A line count includes the handshake's CR; one more than the
        // program's lines lets the whole file through and fails the end.
        plan.stop_after = plan.ascii ? pick(rng, 1, plan.units + 1) : pick(rng, 1, plan.units);
        break;
    case Fault::chatter_short:
        plan.chatter = plan.ascii ? pick(rng, 20, 400) : pick(rng, 10, plan.units * 45 / 3);
        break;
    case Fault::chatter_long:
        // Still talking at the final handshake for longer than it hears an
        // answer out (a second at 9600): 1,500 bytes more are 1.6 s.
        plan.chatter = plan.units * 45 * 2 + pick(rng, 1500, 2000);
        break;
    case Fault::fast_chatter:
        // 20000 bytes at 115200 take 1.7 s; the output is held longer.
        // The PC's UART at 9600 takes them ten times slower, the rest
        // waiting in the pty: the board's prompt comes too late.
        plan.board_baud = 115200;
        plan.chatter = pick(rng, 18000, 20000);
        plan.hold_output_ms = 2500;
        break;
    case Fault::escapes: plan.units = pick(rng, 4, 8); break;  // long enough to echo them all
    case Fault::flood_stalled:
        // The flood outlasts the run, and the terminal stays stalled.
        plan.board_baud = 115200;
        plan.chatter = 60000;
        plan.hold_output_ms = 60000;
        plan.act_after_ms = pick(rng, 300, 800);
        plan.signal = SIGINT;
        break;
    case Fault::board_killed:
    case Fault::sigint:
    case Fault::sigterm:
    case Fault::sigquit:
    case Fault::sigusr1:
    case Fault::sigkill:
    case Fault::terminal_closed:
    case Fault::hangup_ignored:
        plan.act_after_ms = pick(rng, 0, expected_transfer_ms(plan));  // mostly before the end
        plan.signal = plan.fault == Fault::sigint    ? SIGINT
                      : plan.fault == Fault::sigterm ? SIGTERM
                      : plan.fault == Fault::sigquit ? SIGQUIT
                      : plan.fault == Fault::sigusr1 ? SIGUSR1
                      : plan.fault == Fault::terminal_closed || plan.fault == Fault::hangup_ignored ? SIGHUP
                                                                                                    : SIGKILL;
        plan.follow_up = plan.fault == Fault::sigquit || plan.fault == Fault::sigusr1 || plan.fault == Fault::sigkill;
        break;
    case Fault::pipe_full:
    case Fault::connect_stuck:
        plan.act_after_ms = pick(rng, 200, 600);
        plan.signal = SIGINT;
        break;
    case Fault::flag_left:
        plan.act_after_ms = pick(rng, 0, expected_transfer_ms(plan));
        plan.signal = SIGKILL;
        plan.follow_up = true;
        break;
    case Fault::server_7e2: plan.board_baud = 2400; break;
    case Fault::server_hangs_up:
    case Fault::server_stops_binary:
        // Past the handshake, in the first two lines or records; the rest
        // of the file would take longer than the bound on the run's end.
        plan.units = plan.ascii ? 12 : 80;
        plan.server_after = plan.ascii ? pick(rng, 2, 2 * 16) : pick(rng, 4, 3 + 2 * 44);
        break;
    default:
        if (is_held_wait(plan.fault)) {
            // Around the line's opening, or the file's, on to the first
            // bytes: while the wait is held up, or the file still going out.
            plan.units = plan.ascii ? 4 : 30;
            plan.act_after_ms = pick(rng, 0, 600);
            plan.signal = SIGINT;
        }
        break;
    }
    return plan;
}

int expected_transfer_ms(const TrialPlan& plan) {
    // 45 characters a record at about a millisecond each; a BASIC line of
    // about 16 characters at 15 ms each, its line end and its prompt.
    return plan.ascii ? plan.units * (16 * 15 + 80) : plan.units * 47 + 20;
}

Expectation expectation_for(const TrialPlan& plan) {
    Expectation e;
    e.status = 255;
    switch (plan.fault) {
    case Fault::none:
    case Fault::chatter_short:
    case Fault::server_7e2:
        e.status = 0;
        e.text = "Download Completed...\n";
        break;
    case Fault::fast_chatter:
        e.text = "Board NOT Responding... Press RESET and Try Again\n";
        // A byte a millisecond while the output is held, never so many that
        // the ring (16383) fills.
        e.echoed_at_least = plan.hold_output_ms / 2;
        e.echoed_fewer_than = 16383;
        break;
    case Fault::escapes:
        e.status = 0;
        e.text = kEscapesShown;
        break;
    case Fault::silent:
    case Fault::slow_answer: e.text = "Board NOT Responding... Press RESET on Board\n"; break;
    case Fault::no_prompt:
    case Fault::stop_mid_file:
    case Fault::chatter_long: e.text = "Board NOT Responding... Press RESET and Try Again\n"; break;
    case Fault::flood_stalled:
    case Fault::pipe_full:
    case Fault::connect_stuck: e.ends_within_ms = 3000; break;  // "at once", on a busy machine
    case Fault::hung_mount:
    case Fault::many_processes:
    case Fault::sparse_file:
    case Fault::silent_name_server:
    case Fault::guardian_stopped:
    case Fault::fifo_file:
        // An interruption and nothing else; how soon is in the figures, the
        // bound only tells a wait that was not ended.
        e.text = "Kivro Interrupted... Serial Port Closed\n";
        e.absent = "ERROR";
        e.ends_within_ms = 3000;
        break;
    case Fault::flag_left:
        e.signal = SIGKILL;
        e.may_complete = true;
        e.next_status = 1;
        e.next_text = "kept for exclusive use, yet no program of yours has it open";
        break;
    case Fault::output_to_line:
        e.status = 1;
        e.text = ": cannot open: it is standard output, which would send the console's text to the board\n";
        break;
    case Fault::board_killed:
        e.may_complete = true;
        e.may_not_open = true;
        break;
    case Fault::sigint:
    case Fault::sigterm:
    case Fault::sigquit:
    case Fault::sigusr1: e.may_complete = true; break;
    case Fault::sigkill:
        e.signal = SIGKILL;
        e.may_complete = true;
        break;
    case Fault::terminal_closed:
        e.may_complete = true;
        e.output_lost = true;
        break;
    case Fault::hangup_ignored:
        e.status = 0;
        e.output_lost = true;
        break;
    case Fault::closed_streams:
        e.status = 0;
        e.no_output = true;
        break;
    case Fault::missing_file:
    case Fault::directory_file:
    case Fault::unreadable_file: e.text = "ERROR - cannot open file \""; break;
    case Fault::read_fails_first:
    case Fault::read_fails_later: e.text = "ERROR - cannot read file \"prog.hex\"\n"; break;
    case Fault::bad_option: e.text = "ERROR IN COMMAND LINE OPTIONS\n"; break;
    case Fault::no_port: e.status = 1; break;
    case Fault::port_held:
        e.status = 1;
        e.text = "in use by another program";
        break;
    case Fault::server_refuses:
        e.status = 1;
        e.line_says = "the server refuses the COM port control option (RFC 2217)";
        break;
    case Fault::server_unanswered:
        e.status = 1;
        e.line_says = "the server did not confirm 9600 baud in 3 s";
        break;
    case Fault::server_hangs_up_opening:
        e.status = 1;
        e.line_says = "cannot open: the other end closed the connection";
        break;
    case Fault::server_hangs_up:
    case Fault::server_stops_binary:
        e.line_says = plan.fault == Fault::server_hangs_up
                          ? "line lost: the other end closed the connection"
                          : "line lost: the server stopped binary transmission (Telnet BINARY)";
        e.absent = "Board NOT Responding";
        e.ends_within_ms = 3000;
        break;
    }
    return e;
}

}  // namespace soak
