/*
 * Drives a terminal by running the tmux program once for each operation, every call naming the
 * session's own socket so that it reaches the same server. The constructor writes the
 * configuration and the script, starts a detached session and checks that it answers. Screens are
 * captured text split into rows, and wait_for captures again and again until its condition holds.
 */
#include "tests/terminal/tmux_session.h"

#include <thread>

#include "support/run_program.h"
#include "support/workload.h"

namespace terminal_test {

namespace {

// A server of each session's own: one that is still ending holds its socket.
int sessions = 0;

// A newline ends a row and does not start another: "a\n\nb\n" gives "a", "" and "b". Empty text
// gives no rows at all, which the constructor takes as a failed start.
Screen rows_of(const std::string& text) {
    Screen rows;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        rows.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return rows;
}

}  // namespace

std::string TmuxSession::program() { return testing_support::find_on_path("tmux"); }

TmuxSession::TmuxSession(const std::string& folder, int columns, int rows, const std::string& script)
    : socket_(folder + "/tmux-" + std::to_string(++sessions)) {
    // No status line: the window's every row is the program's.
    testing_support::write_text_file(folder + "/tmux.conf", "set -g status off\nset -g history-limit 10000\n");
    testing_support::write_text_file(folder + "/script.sh", script);
    // Both files must exist by now: the new server reads its configuration as it starts, and the
    // window runs the script at once.
    run({"-f", folder + "/tmux.conf", "new-session", "-d", "-s", "test", "-x", std::to_string(columns), "-y",
         std::to_string(rows), "sh " + folder + "/script.sh"});
    // Judged by output, not by exit status: has-session is silent when the session exists.
    started_ = run({"has-session", "-t", "test"}).empty() && !screen().empty();
}

TmuxSession::~TmuxSession() { run({"kill-server"}); }

std::string TmuxSession::run(const std::vector<std::string>& args) {
    testing_support::ProgramRun command;
    command.path = program();
    command.args = {"-S", socket_};
    command.args.insert(command.args.end(), args.begin(), args.end());
    command.timeout = std::chrono::milliseconds(10000);
    return testing_support::run_program(command).output;
}

Screen TmuxSession::screen() { return rows_of(run({"capture-pane", "-p", "-t", "test"})); }

Screen TmuxSession::transcript() {
    // "-S -" starts at the oldest line of the history and "-E -" ends at the last visible row.
    Screen all = rows_of(run({"capture-pane", "-p", "-t", "test", "-S", "-", "-E", "-"}));
    while (!all.empty() && all.back().empty()) all.pop_back();
    return all;
}

// The screen is looked at before the clock, so `ready` is called at least once even with no
// patience. It sees each screen in turn, so a caller can keep a copy of the one that passed.
bool TmuxSession::wait_for(const std::function<bool(const Screen&)>& ready, std::chrono::milliseconds patience) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (ready(screen())) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a look at the screen, not a wait for time
    }
}

// tmux looks the string up as a key name first, so "C-z" and "Enter" are single keys.
void TmuxSession::send_keys(const std::string& keys) { run({"send-keys", "-t", "test", keys}); }

std::string TmuxSession::scroll_region() {
    std::string region = run({"display-message", "-p", "-t", "test", "#{scroll_region_upper} #{scroll_region_lower}"});
    while (!region.empty() && region.back() == '\n') region.pop_back();
    return region;
}

void TmuxSession::resize(int columns, int rows) {
    run({"resize-window", "-t", "test", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

}  // namespace terminal_test
