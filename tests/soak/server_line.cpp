/*
 * Gives a soak run one of two terminal servers, chosen by the constructor from the plan's fault.
 * The later methods tell the case by which of the two pointers is set, and give nothing for the
 * other. The caller polls look() while the program runs, since check() judges the settings that
 * look() stored.
 */
#include "tests/soak/server_line.h"

#include "support/board_process.h"

namespace soak {

namespace {

using testing_support::MidRun;

testing_support::ServerScript script_for(const TrialPlan& plan) {
    testing_support::ServerScript script;
    script.com_port = true;
    script.answer = plan.ascii ? "\r\n>" : "\r\n*";  // to every CR, as a board ready for the next line
    script.mid_run_after = size_t(plan.server_after);
    switch (plan.fault) {
    case Fault::server_refuses: script.refuse = true; break;
    case Fault::server_unanswered: script.settings_unanswered = true; break;
    case Fault::server_hangs_up_opening: script.hang_up_on_rate = 1; break;
    case Fault::server_hangs_up: script.mid_run = MidRun::hang_up; break;
    case Fault::server_stops_binary: script.mid_run = MidRun::stop_binary; break;
    default: break;
    }
    return script;
}

}  // namespace

ServerLine::ServerLine(const TrialPlan& plan, const std::string& dir) {
    if (plan.fault != Fault::server_7e2) {
        scripted_ = std::make_unique<testing_support::ScriptedServer>(script_for(plan));
        if (!scripted_->ok()) failure_ = "no loopback listener for the scripted server";
        return;
    }
    // Asked before the server is started: a missing program leaves both pointers null and sets
    // cannot_here_, so the run counts as skipped, not failed.
    std::string missing = testing_support::TerminalServer::missing_programs();
    if (!missing.empty()) {
        cannot_here_ = missing + " not installed";
        return;
    }
    real_ = std::make_unique<testing_support::TerminalServer>(testing_support::Accepter::rfc2217, dir);
    if (!real_->ok()) failure_ = real_->failure();
}

std::string ServerLine::line() const {
    if (real_) return real_->line();
    return scripted_ ? scripted_->address("rfc2217:") : "";
}

std::string ServerLine::board_device() const { return real_ && real_->ok() ? real_->board_device() : ""; }

void ServerLine::look(const std::string& output) {
    if (!real_ || looked_ || output.find("Downloading file") == std::string::npos) return;
    // The output passed in keeps growing, so the text is found again on later calls; this flag
    // keeps the first reading.
    looked_ = true;
    port_read_ = testing_support::device_settings(real_->server_device(), port_);
}

bool ServerLine::acted(std::chrono::steady_clock::time_point& at) const {
    if (!scripted_) return false;
    // A zero time point means it has not acted; `at` is overwritten even then.
    at = scripted_->acted_at();
    return at != std::chrono::steady_clock::time_point{};
}

std::string ServerLine::received() const { return scripted_ ? scripted_->data() : ""; }

void ServerLine::check(std::vector<std::string>& problems) const {
    if (!real_) return;
    // Also false when look() never saw the transfer start, so a run that failed early is reported
    // here too.
    if (!port_read_)
        problems.push_back("the server's port could not be read while the file went out");
    else if (cfgetospeed(&port_) != B2400 || (port_.c_cflag & CSTOPB) == 0)
        problems.push_back("the server's port was not at 2400 baud with 2 stop bits");
}

}  // namespace soak
