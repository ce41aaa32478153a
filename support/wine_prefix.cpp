#include "support/wine_prefix.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace testing_support {

WinePrefix& WinePrefix::get() {
    static WinePrefix session;
    return session;
}

WinePrefix::WinePrefix()
    : wine_(find_on_path("wine")), wineserver_(find_on_path("wineserver")) {
    // No display, no debug channels (the wrapper's hints go with them too).
    wine_env_ = {"WINEPREFIX=" + dir_.path("prefix"), "WINEDEBUG=-all", "DISPLAY=", "WAYLAND_DISPLAY=",
                 "WINEDLLOVERRIDES=mscoree,mshtml="};
    if (wine_.empty() || wineserver_.empty()) {
        missing_ = "wine is not installed (.ci/run installs it)";
    } else if (!make_prefix()) {
        missing_ = "a Wine prefix could not be made in " + dir_.path("prefix");
    }
}

WinePrefix::~WinePrefix() {
    if (!wineserver_.empty()) wine_tool({wineserver_, "-k"}, 10000);
}

std::string WinePrefix::port_link(int n) const { return dir_.path("com" + std::to_string(n)); }

// The mapping is read when the wineserver starts, so it is written once,
// the server stopped, and a persistent one started for the runs.
bool WinePrefix::make_prefix() {
    if (!wine_tool({wine_, "wineboot", "-i"}, 120000)) return false;
    std::string ports = "[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n";
    for (int n : kMappedPorts) ports += "\"COM" + std::to_string(n) + "\"=\"" + port_link(n) + "\"\r\n";
    if (!write_registry(ports)) return false;
    wine_tool({wineserver_, "-k"}, 30000);
    ChildStart how;
    how.argv = {wineserver_, "-p30"};  // gone soon after a crashed run
    how.env = wine_env_;
    how.own_session = true;
    return server_.start(how) && wine_tool({wine_, "cmd", "/c", "exit"}, 60000);
}

bool WinePrefix::write_registry(const std::string& entries) {
    std::ofstream(dir_.path("entries.reg"), std::ios::binary) << "REGEDIT4\r\n\r\n" << entries;
    return wine_tool({wine_, "regedit", "/S", "Z:" + dir_.path("entries.reg")}, 60000);
}

bool WinePrefix::wine_tool(const std::vector<std::string>& args, int timeout_ms) {
    ProgramRun tool;
    tool.path = "/bin/sh";
    tool.args = {"-c", "exec \"$0\" \"$@\" >/dev/null 2>&1"};  // its servers would hold a pipe open
    tool.args.insert(tool.args.end(), args.begin(), args.end());
    tool.env = wine_env_;
    tool.timeout = std::chrono::milliseconds(timeout_ms);
    return run_program(tool).status == 0;
}

ProgramRun WinePrefix::run(const std::string& program, const std::vector<std::string>& args,
                            const std::vector<std::string>& env) const {
    ProgramRun r;
    r.path = wine_;
    r.args = {program};
    r.args.insert(r.args.end(), args.begin(), args.end());
    r.env = wine_env_;
    r.env.insert(r.env.end(), env.begin(), env.end());
    // Wine's own start takes seconds on a busy machine, before the program
    // has run a line; the limit is there for a run that hangs.
    r.timeout = std::chrono::seconds(60);
    return r;
}

ProgramResult run_to_file(ProgramRun run, const std::string& file) {
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" > \"$KIVRO_TEST_OUTPUT\"", run.path};
    args.insert(args.end(), run.args.begin(), run.args.end());
    run.path = "/bin/sh";
    run.args = args;
    run.env.push_back("KIVRO_TEST_OUTPUT=" + file);
    ProgramResult r = run_program(run);
    r.output = read_file(file);
    return r;
}

double process_cpu_s(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t end = text.rfind(')');  // the name may hold spaces
    if (end == std::string::npos) return 0;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stod(field);  // utime, stime
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace testing_support
