// A real terminal for tests: a tmux server of the test's own (its socket in
// the test's folder, no user configuration), one window of a given size
// running a shell script, keys typed into it, its screen read back.
#ifndef KIVRO_TESTS_TERMINAL_TMUX_SESSION_H
#define KIVRO_TESTS_TERMINAL_TMUX_SESSION_H

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace terminal_test {

using Screen = std::vector<std::string>;  // one string a row, trailing spaces dropped

class TmuxSession {
public:
    // tmux on PATH, or "" (the test is then skipped).
    static std::string program();

    // Starts `script` (run by sh) in a window of `columns` x `rows`; the
    // server's files go in `folder`.
    TmuxSession(const std::string& folder, int columns, int rows, const std::string& script);
    ~TmuxSession();  // ends the server and everything in it
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    bool started() const { return started_; }
    // The rows now on the screen.
    Screen screen();
    // Everything the window holds: the lines scrolled into its history,
    // then the screen, without the blank rows at its end.
    Screen transcript();
    // Waits until `ready` holds for the screen; false when the time is up.
    bool wait_for(const std::function<bool(const Screen&)>& ready,
                  std::chrono::milliseconds patience = std::chrono::milliseconds(20000));
    void send_keys(const std::string& keys);
    void resize(int columns, int rows);
    // The rows that scroll now, as "upper lower" from 0.
    std::string scroll_region();

private:
    std::string run(const std::vector<std::string>& args);

    std::string socket_;
    bool started_ = false;
};

}  // namespace terminal_test

#endif
