#include "tests/soak/trial_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ftw.h>
#include <thread>

#include "tests/soak/download_files.h"
#include "tests/soak/process_checks.h"
#include "support/board_process.h"

namespace soak {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testing_support::BoardProcess;

const uid_t kNobody = 65534;
// For the board to be ready, and to end when asked.
const milliseconds kBoardPatience{5000};

struct Setup {
    std::string dir;
    std::string file_argument;  // the file name as given on the command line
    DownloadFile file;
    bool drop_privileges = false;  // root reads any file: run as nobody
};

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

void remove_tree(const std::string& dir) { nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

bool prepare_files(const TrialPlan& plan, Setup& setup) {
    setup.file = plan.ascii ? make_basic_program(plan.seed, plan.units) : make_hex_file(plan.seed, plan.units);
    std::string name = plan.ascii ? "prog.bas" : "prog.hex";
    setup.file_argument = plan.ascii || plan.seed % 2 ? name : "prog";  // completion adds ".hex"
    switch (plan.fault) {
    case Fault::missing_file: setup.file_argument = plan.ascii ? "absent.bas" : "absent"; return true;
    case Fault::directory_file:
        setup.file_argument = "folder";
        return mkdir((setup.dir + "/folder.hex").c_str(), 0755) == 0;
    case Fault::unreadable_file:
        setup.drop_privileges = geteuid() == 0;
        return write_text_file(setup.dir + "/" + name, setup.file.text) &&
               chmod((setup.dir + "/" + name).c_str(), 0) == 0;
    default: return write_text_file(setup.dir + "/" + name, setup.file.text);
    }
}

// The board's end of a new pty and its files, in the run's folder.
struct BoardFiles {
    BoardFiles(const std::string& dir, bool basic)
        : link(dir + "/line"), report(dir + (basic ? "/board.bas" : "/board.hex")), errors(dir + "/board.err") {}
    std::string link;
    std::string report;  // --hex-out or --program-out
    std::string errors;  // its standard error
};

std::vector<std::string> board_arguments(const TrialPlan& plan, const BoardFiles& files) {
    std::vector<std::string> o = {"--pty", "--link", files.link, plan.ascii ? "--basic" : "--loader",
                                  plan.ascii ? "--program-out" : "--hex-out", files.report,
                                  "--baud", std::to_string(plan.board_baud)};
    switch (plan.fault) {
    case Fault::silent: o.push_back("--silent"); break;
    case Fault::no_prompt: o.push_back("--no-prompt"); break;
    case Fault::slow_answer: o.insert(o.end(), {"--slow", std::to_string(plan.slow_ms) + "ms"}); break;
    case Fault::stop_mid_file:
        o.insert(o.end(), {plan.ascii ? "--stop-after-lines" : "--stop-after-records", std::to_string(plan.stop_after)});
        break;
    case Fault::chatter_short:
    case Fault::chatter_long:
    case Fault::ring_full: o.insert(o.end(), {"--chatter", std::to_string(plan.chatter)}); break;
    default: break;
    }
    return o;
}

std::vector<std::string> program_arguments(const TrialPlan& plan, const Setup& setup) {
    std::vector<std::string> args = {setup.file_argument, "-c=" + std::to_string(plan.port), "-b=9600"};
    if (plan.ascii) args.push_back("-a");
    if (plan.fault == Fault::bad_option) args.push_back("-x");
    if (plan.seed % 3 == 0) std::swap(args.front(), args.back());  // options first, now and then
    return args;
}

std::string strip_returns(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

// The program as a session leader on its own terminal, in `dir`.
[[noreturn]] void exec_program(const std::string& path, const std::vector<std::string>& args,
                               const std::string& env, const Setup& setup, int terminal) {
    setsid();
    ioctl(terminal, TIOCSCTTY, 0);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(terminal, fd);
    if (chdir(setup.dir.c_str()) != 0) _exit(126);
    if (setup.drop_privileges && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(126);
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the soak
    putenv(const_cast<char*>(env.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
}

struct Child {
    pid_t pid = -1;
    int status = 0;
    bool exited = false;
    bool acted = false;  // the signal or the kill was delivered
};

bool try_reap(Child& child) {
    if (child.exited) return true;
    pid_t done = waitpid(child.pid, &child.status, WNOHANG);
    if (done == child.pid) child.exited = true;
    return child.exited;
}

void drain(int master, std::string& output) {
    if (master < 0) return;
    char buffer[4096];
    for (;;) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) return;
        output.append(buffer, size_t(n));
    }
}

// Reads the program's output until it exits, delivering the plan's signal
// or kill on time. False when it has to be killed for running too long.
bool watch(Child& child, int& master, int terminal, const TrialPlan& plan, BoardProcess& board,
           std::string& output) {
    auto deadline = Clock::now() + std::chrono::seconds(40);
    Clock::time_point banner_at{};
    bool banner = false;
    Clock::time_point held_at{};
    bool held = false;
    while (!try_reap(child)) {
        auto now = Clock::now();
        // Output held as by Ctrl-S from the start of the transfer: the
        // program's console writes block while the board goes on sending.
        if (plan.hold_output_ms > 0 && !held && output.find("Downloading file") != std::string::npos) {
            tcflow(terminal, TCOOFF);
            held = true;
            held_at = now;
        }
        if (held && now >= held_at + milliseconds(plan.hold_output_ms)) tcflow(terminal, TCOON);
        if (now > deadline) {
            kill(-child.pid, SIGKILL);
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &child.status, 0);
            child.exited = true;
            drain(master, output);
            return false;
        }
        if (!banner && output.find("Kivro Version") != std::string::npos) {
            banner = true;
            banner_at = now;
        }
        if (plan.signal != 0 && banner && !child.acted && now >= banner_at + milliseconds(plan.act_after_ms)) {
            if (plan.fault == Fault::board_killed) {
                board.kill();
            } else if (plan.fault == Fault::terminal_closed) {
                close(master);  // the terminal hangs up: SIGHUP to the program
                master = -1;
            } else {
                kill(child.pid, plan.signal);
            }
            child.acted = true;
        }
        struct pollfd p = {master, POLLIN, 0};
        if (master < 0) {
            std::this_thread::sleep_for(milliseconds(2));
        } else if (poll(&p, 1, 2) > 0 && (p.revents & POLLIN)) {
            char buffer[4096];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) output.append(buffer, size_t(n));
        }
    }
    drain(master, output);
    return true;
}

bool has_sanitizer_report(const std::string& text) {
    for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "ThreadSanitizer"})
        if (text.find(mark) != std::string::npos) return true;
    return false;
}

// The board's letters echoed while the file went out.
int echoed_letters(const std::string& text) {
    size_t start = text.find("Downloading file");
    if (start == std::string::npos) return 0;
    start = text.find('\n', start);
    size_t end = text.find("Download Completed", start);
    int letters = 0;
    for (size_t i = start; i < std::min(end, text.size()); ++i)
        if (text[i] >= 'a' && text[i] <= 'z') ++letters;
    return letters;
}

void check_outcome(const TrialPlan& plan, TrialResult& r) {
    Expectation e = expectation_for(plan);
    std::string text = strip_returns(r.output);
    r.completed = text.find("Download Completed...\n") != std::string::npos;
    bool status_ok = r.status == e.status || (e.may_complete && r.status == 0 && (r.completed || e.output_lost));
    if (!status_ok) r.problems.push_back("exit status " + std::to_string(r.status) + ", expected " + std::to_string(e.status));
    if (r.signal != 0) r.problems.push_back("ended by signal " + std::to_string(r.signal));
    if (!e.text.empty() && text.find(strip_returns(e.text)) == std::string::npos)
        r.problems.push_back("output lacks \"" + strip_returns(e.text) + "\"");
    if (r.status != 0 && r.completed) r.problems.push_back("failed after saying the download completed");
    r.echoed = echoed_letters(text);
    if (e.echoed_at_least > 0) {
        if (r.echoed < e.echoed_at_least || r.echoed >= e.echoed_fewer_than)
            r.problems.push_back("echoed " + std::to_string(r.echoed) + " board bytes, expected from " +
                                 std::to_string(e.echoed_at_least) + " to fewer than " +
                                 std::to_string(e.echoed_fewer_than));
    }
    if (has_sanitizer_report(text)) r.problems.push_back("a sanitizer report");
}

bool resolve(const std::string& link, std::string& target) {
    char buffer[PATH_MAX];
    if (realpath(link.c_str(), buffer) == nullptr) return false;
    target = buffer;
    return true;
}

// The serial line (the board's pty, opened to set its settings before the
// run and to read them after it; not held meanwhile, since the program
// refuses a line that another program has open) and the program's own
// terminal.
struct Terminals {
    std::string line;
    int master = -1;
    int terminal = -1;
    TtySettings line_before;
    TtySettings terminal_before;
};

void close_terminals(Terminals& t) {
    for (int* fd : {&t.master, &t.terminal}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

bool open_terminals(const BoardFiles& files, const Setup& setup, Terminals& t, TrialResult& r) {
    t.line = files.link;
    int line = open(t.line.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line < 0 || !set_unusual_tty_settings(line)) r.problems.push_back("cannot set up the serial line's settings");
    t.line_before = read_tty_settings(line);
    if (line >= 0) close(line);
    if (openpty(&t.master, &t.terminal, nullptr, nullptr, nullptr) != 0) {
        r.problems.push_back("no pty for the program's output");
        return false;
    }
    fcntl(t.master, F_SETFD, FD_CLOEXEC);
    fcntl(t.terminal, F_SETFD, FD_CLOEXEC);
    t.terminal_before = read_tty_settings(t.terminal);
    std::string line_device;
    if (setup.drop_privileges && resolve(files.link, line_device)) {
        if (chown(line_device.c_str(), kNobody, kNobody) != 0 || fchown(t.terminal, kNobody, kNobody) != 0)
            r.problems.push_back("cannot hand the terminals to nobody");
    }
    return true;
}

// Both terminals as they were before the program ran, unless the fault
// itself took one away; the serial line not left exclusive either.
void check_terminals(const TrialPlan& plan, const Child& child, const Terminals& t, TrialResult& r) {
    if (!(plan.fault == Fault::board_killed && child.acted)) {
        // Root opens it whatever its exclusive flag; anyone else finds it busy.
        int line = open(t.line.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        bool exclusive = line < 0 ? errno == EBUSY : tty_exclusive(line);
        std::string diff = tty_settings_difference(t.line_before, read_tty_settings(line));
        if (line >= 0) close(line);
        if (!diff.empty()) r.problems.push_back("serial line settings changed:" + diff);
        if (exclusive) r.problems.push_back("the serial line is left in exclusive mode");
    }
    if (!(plan.fault == Fault::terminal_closed && child.acted)) {
        std::string diff = tty_settings_difference(t.terminal_before, read_tty_settings(t.terminal));
        if (!diff.empty()) r.problems.push_back("terminal settings changed:" + diff);
    }
}

void run_program(const Programs& programs, const TrialPlan& plan, const Setup& setup, const BoardFiles& files,
                 BoardProcess& board, Terminals& t, Child& child, TrialResult& r) {
    const std::string& program = plan.ascii ? programs.kivro_short : programs.kivro;
    std::vector<std::string> args = program_arguments(plan, setup);
    std::string port = plan.fault == Fault::no_port ? setup.dir + "/no-such-port" : files.link;
    std::string env = "KIVRO_COM" + std::to_string(plan.port) + "=" + port;
    r.command = env + " " + program;
    for (const std::string& a : args) r.command += " '" + a + "'";

    child.pid = fork();
    if (child.pid == 0) exec_program(program, args, env, setup, t.terminal);
    if (!watch(child, t.master, t.terminal, plan, board, r.output))
        r.problems.push_back("did not end within 40 s (killed)");
    if (WIFEXITED(child.status)) r.status = WEXITSTATUS(child.status);
    if (WIFSIGNALED(child.status)) r.signal = WTERMSIG(child.status);
    if (r.status == 126 || r.status == 127) r.problems.push_back("the program could not be started");
    for (pid_t p : processes_in_group(child.pid)) r.problems.push_back("left process " + std::to_string(p) + " behind");
}

// The board ends when asked, removes its link, and after a good run holds
// exactly the file.
void check_board(const TrialPlan& plan, const Setup& setup, const BoardFiles& files, BoardProcess& board,
                 TrialResult& r) {
    bool alive = board.pid() > 0;
    int status = board.stop(kBoardPatience);
    if (alive && status != 0) r.problems.push_back("kivro-board ended with " + std::to_string(status));
    if (alive && access(files.link.c_str(), F_OK) == 0) r.problems.push_back("kivro-board left its link");
    if (has_sanitizer_report(board.errors())) r.problems.push_back("a sanitizer report from kivro-board");
    if ((plan.fault == Fault::none || plan.fault == Fault::chatter_short) && r.status == 0) {
        std::string report;
        if (!read_text_file(files.report, report)) r.problems.push_back("no board report");
        else if (report != setup.file.board_report) r.problems.push_back("the board holds something else than the file");
    }
}

}  // namespace

TrialResult run_trial(const Programs& programs, const TrialPlan& plan, const std::string& work_root) {
    TrialResult r;
    int descriptors_before = open_descriptor_count();
    Setup setup;
    setup.dir = work_root + "/run-" + std::to_string(plan.seed);
    remove_tree(setup.dir);
    if (mkdir(setup.dir.c_str(), 0755) != 0 || !prepare_files(plan, setup)) {
        r.problems.push_back("cannot set up " + setup.dir);
        return r;
    }
    BoardFiles files(setup.dir, plan.ascii);
    BoardProcess board(programs.board, board_arguments(plan, files), files.errors, kBoardPatience);
    if (board.address().empty()) {
        r.problems.push_back("kivro-board did not start: " + board.errors());
        r.problems.push_back("kept " + setup.dir);
        return r;
    }

    Terminals terminals;
    if (open_terminals(files, setup, terminals, r)) {
        Child child;
        run_program(programs, plan, setup, files, board, terminals, child, r);
        check_outcome(plan, r);
        check_terminals(plan, child, terminals, r);
    }
    close_terminals(terminals);
    check_board(plan, setup, files, board, r);

    for (pid_t p : children_of(getpid())) r.problems.push_back("child " + std::to_string(p) + " not reaped");
    if (open_descriptor_count() != descriptors_before) r.problems.push_back("descriptors left open in the soak");
    if (r.problems.empty()) remove_tree(setup.dir);
    else r.problems.push_back("kept " + setup.dir);
    return r;
}

}  // namespace soak
