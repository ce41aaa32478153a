// One Wine prefix for a whole run of the tests or the benchmark: made on
// first use, headless, its
// COM ports mapped to links in the prefix's folder (a board's pty goes
// there), with a persistent wineserver so that each program starts in a
// fraction of a second; the server is stopped and the prefix removed at the
// end of the run. No test may reach a port it did not map: unmapped ports
// lead to the machine's own serial devices.
#ifndef KIVRO_SUPPORT_WINE_PREFIX_H
#define KIVRO_SUPPORT_WINE_PREFIX_H

#include <memory>
#include <string>
#include <vector>

#include "support/board_process.h"
#include "support/child_process.h"
#include "support/run_program.h"

namespace testing_support {

// The COM ports the prefix maps, each to its link (com1, com2, com12).
const int kMappedPorts[] = {1, 2, 12};

class WinePrefix {
public:
    // The session of this run; made by the first call.
    static WinePrefix& get();
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    // Empty when the session is ready, else why not (no wine, a failed
    // prefix): the tests are then skipped with it.
    const std::string& missing() const { return missing_; }
    // Where COMn leads: a path in the session's folder, nothing there
    // until a test puts something.
    std::string port_link(int n) const;
    std::string path(const std::string& name) const { return dir_.path(name); }
    // The persistent wineserver, whose work for the programs is theirs too.
    pid_t server() const { return server_.pid(); }

    // Entries of a registry file (REGEDIT4, without its header: "[KEY]",
    // then "\"NAME\"=..." lines; "[-KEY]" removes a key) written into the
    // prefix's registry. False when Wine refused them.
    bool write_registry(const std::string& entries);

    // A run of a Windows program under this prefix; `env` adds NAME=VALUE
    // entries for the program.
    ProgramRun run(const std::string& program, const std::vector<std::string>& args,
                                    const std::vector<std::string>& env = {}) const;

private:
    WinePrefix();
    bool make_prefix();
    bool wine_tool(const std::vector<std::string>& args, int timeout_ms);

    TempDir dir_;
    std::string wine_;
    std::string wineserver_;
    std::vector<std::string> wine_env_;
    std::string missing_;
    ChildProcess server_;
};

// CPU time a process has used so far, in seconds; 0 when it is gone.
double process_cpu_s(pid_t pid);

// The output written to a file rather than a pipe: the run goes through
// the shell, which redirects it.
ProgramResult run_to_file(ProgramRun run, const std::string& file);

// Every line feed as the program writes it on Windows.
std::string with_crlf(const std::string& text);

}  // namespace testing_support

#endif
