// One Wine prefix for the whole test run: made on first use, headless, its
// COM ports mapped to links in the prefix's folder (a board's pty goes
// there), with a persistent wineserver so that each program starts in a
// fraction of a second; the server is stopped and the prefix removed at the
// end of the run. No test may reach a port it did not map: unmapped ports
// lead to the machine's own serial devices.
#ifndef KIVRO_TESTS_WINDOWS_WINE_SESSION_H
#define KIVRO_TESTS_WINDOWS_WINE_SESSION_H

#include <memory>
#include <string>
#include <vector>

#include "support/board_process.h"
#include "support/run_program.h"

namespace windows_tests {

// The COM ports the prefix maps, each to its link (com1, com2, com12).
const int kMappedPorts[] = {1, 2, 12};

class WineSession {
public:
    // The session of this run; made by the first call.
    static WineSession& get();
    ~WineSession();

    // Empty when the session is ready, else why not (no wine, a failed
    // prefix): the tests are then skipped with it.
    const std::string& missing() const { return missing_; }
    // Where COMn leads: a path in the session's folder, nothing there
    // until a test puts something.
    std::string port_link(int n) const;
    std::string path(const std::string& name) const { return dir_.path(name); }

    // A run of a Windows program under this prefix; `env` adds NAME=VALUE
    // entries for the program.
    testing_support::ProgramRun run(const std::string& program, const std::vector<std::string>& args,
                                    const std::vector<std::string>& env = {}) const;

private:
    WineSession();
    bool make_prefix();
    bool wine_tool(const std::vector<std::string>& args, int timeout_ms);

    testing_support::TempDir dir_;
    std::string wine_;
    std::string wineserver_;
    std::vector<std::string> wine_env_;
    std::string missing_;
};

// The output written to a file rather than a pipe: the run goes through
// the shell, which redirects it.
testing_support::ProgramResult run_to_file(testing_support::ProgramRun run, const std::string& file);

// Every line feed as the program writes it on Windows.
std::string with_crlf(const std::string& text);

}  // namespace windows_tests

#endif
