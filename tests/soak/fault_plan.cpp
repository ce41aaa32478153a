#include "tests/soak/fault_plan.h"

#include <csignal>

namespace soak {

namespace {

// Faults that make sense for a BASIC program as well as for a HEX file.
bool has_ascii_variant(Fault fault) {
    switch (fault) {
    case Fault::none:
    case Fault::silent:
    case Fault::no_prompt:
    case Fault::stop_mid_file:
    case Fault::chatter_short:
    case Fault::board_killed:
    case Fault::sigint:
    case Fault::sigterm:
    case Fault::terminal_closed:
    case Fault::missing_file:
        return true;
    default:
        return false;
    }
}

int pick(std::mt19937_64& rng, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
}

}  // namespace

const char* fault_name(Fault fault) {
    switch (fault) {
    case Fault::none: return "none";
    case Fault::silent: return "silent board";
    case Fault::no_prompt: return "no prompt";
    case Fault::slow_answer: return "slow answer";
    case Fault::stop_mid_file: return "board stops mid-file";
    case Fault::chatter_short: return "chatter, short";
    case Fault::chatter_long: return "chatter past the end";
    case Fault::ring_full: return "ring full (output held)";
    case Fault::board_killed: return "line lost (board killed)";
    case Fault::sigint: return "SIGINT";
    case Fault::sigterm: return "SIGTERM";
    case Fault::terminal_closed: return "terminal closed";
    case Fault::missing_file: return "missing file";
    case Fault::directory_file: return "directory as file";
    case Fault::unreadable_file: return "unreadable file";
    case Fault::bad_option: return "bad option";
    case Fault::no_port: return "port cannot open";
    }
    return "?";
}

std::vector<Fault> all_faults() {
    return {Fault::none,          Fault::silent,         Fault::no_prompt,    Fault::slow_answer,
            Fault::stop_mid_file, Fault::chatter_short,  Fault::chatter_long, Fault::ring_full,
            Fault::board_killed,  Fault::sigint,         Fault::sigterm,      Fault::terminal_closed,
            Fault::missing_file,  Fault::directory_file, Fault::unreadable_file, Fault::bad_option,
            Fault::no_port};
}

TrialPlan draw_plan(uint64_t seed, Fault fault) {
    std::mt19937_64 rng(seed);
    TrialPlan plan;
    plan.seed = seed;
    plan.fault = fault;
    plan.ascii = has_ascii_variant(plan.fault) && pick(rng, 0, 9) < 4;
    plan.port = pick(rng, 1, 2);
    plan.units = plan.ascii ? pick(rng, 1, 4) : pick(rng, 1, 8);
    switch (plan.fault) {
    case Fault::slow_answer: plan.slow_ms = pick(rng, 40, 200); break;
    case Fault::stop_mid_file:
        // A line count includes the handshake's CR; one more than the
        // program's lines lets the whole file through and fails the end.
        plan.stop_after = plan.ascii ? pick(rng, 1, plan.units + 1) : pick(rng, 1, plan.units);
        break;
    case Fault::chatter_short:
        plan.chatter = plan.ascii ? pick(rng, 20, 400) : pick(rng, 10, plan.units * 45 / 3);
        break;
    case Fault::chatter_long: plan.chatter = plan.units * 45 * 2 + pick(rng, 300, 600); break;
    case Fault::ring_full:
        // 20000 bytes at 115200 take 1.7 s; the output is held longer.
        plan.board_baud = 115200;
        plan.chatter = pick(rng, 18000, 20000);
        plan.hold_output_ms = 2500;
        break;
    case Fault::board_killed:
    case Fault::sigint:
    case Fault::sigterm:
    case Fault::terminal_closed:
        plan.act_after_ms = pick(rng, 0, expected_transfer_ms(plan));  // mostly before the end
        plan.signal = plan.fault == Fault::sigint    ? SIGINT
                      : plan.fault == Fault::sigterm ? SIGTERM
                      : plan.fault == Fault::terminal_closed ? SIGHUP
                                                             : SIGKILL;
        break;
    default: break;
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
        e.status = 0;
        e.text = "Download Completed...\n";
        break;
    case Fault::ring_full:
        e.status = 0;
        e.text = "Download Completed...\n";
        e.echoed_at_least = 16383;  // what the ring holds
        e.echoed_fewer_than = plan.chatter;
        break;
    case Fault::silent:
    case Fault::slow_answer: e.text = "Board NOT Responding... Press RESET on Board\n"; break;
    case Fault::no_prompt:
    case Fault::stop_mid_file:
    case Fault::chatter_long: e.text = "Board NOT Responding... Press RESET and Try Again\n"; break;
    case Fault::board_killed:
    case Fault::sigint:
    case Fault::sigterm: e.may_complete = true; break;
    case Fault::terminal_closed:
        e.may_complete = true;
        e.output_lost = true;
        break;
    case Fault::missing_file:
    case Fault::directory_file:
    case Fault::unreadable_file: e.text = "ERROR - cannot open file \""; break;
    case Fault::bad_option: e.text = "ERROR IN COMMAND LINE OPTIONS\n"; break;
    case Fault::no_port: e.status = 1; break;
    }
    return e;
}

}  // namespace soak
