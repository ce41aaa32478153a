#include "tests/soak/trial_run.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ftw.h>
#include <memory>
#include <thread>

#include "support/board_process.h"
#include "support/failing_file.h"
#include "tests/soak/download_files.h"
#include "tests/soak/file_holder.h"
#include "tests/soak/hung_mount.h"
#include "tests/soak/process_checks.h"
#include "tests/soak/process_crowd.h"
#include "tests/soak/server_line.h"
#include "tests/soak/silent_name_server.h"

namespace soak {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testing_support::BoardProcess;

// For the board to be ready, and to end when asked.
const milliseconds kBoardPatience{5000};
const size_t kReadBlock = 512;  // what the program reads of a file at a time
const off_t kSparseFileBytes = 200000000000;
// Enough to show that no wait is held up by the scan of them, and few
// enough not to hold up the tests that run beside the soak.
const int kCrowdProcesses = 1000;
const int kCrowdFilesEach = 30;
// A name that no hosts file has, so that it goes to the name server.
const char kUnknownHostLine[] = "tcp:board.example:4001";

// A TCP listener that accepts nobody and whose backlog one connection
// already fills: a connect to it hangs, its SYNs unanswered.
struct StuckListener {
    int listener = -1;
    int filler = -1;
    std::string line;  // tcp:HOST:PORT

    bool open() {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 0) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (filler < 0 || connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
        line = "tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        return true;
    }
    ~StuckListener() {
        for (int fd : {filler, listener})
            if (fd >= 0) close(fd);
    }
};

// A pipe already full, for the program's standard output: nothing it
// writes there goes anywhere until it ends.
struct FullPipe {
    int read_end = -1;
    int write_end = -1;

    bool open() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        read_end = fds[0];
        write_end = fds[1];
        char block[4096] = {};
        while (write(write_end, block, sizeof block) > 0) {
        }
        while (write(write_end, block, 1) > 0) {
        }
        return errno == EAGAIN && fcntl(write_end, F_SETFL, 0) == 0;  // as a shell's pipe is: blocking
    }
    ~FullPipe() {
        for (int fd : {read_end, write_end})
            if (fd >= 0) close(fd);
    }
};

struct Setup {
    std::string dir;
    std::string file_argument;  // the file name as given on the command line
    DownloadFile file;
    std::unique_ptr<testing_support::FileFailingLater> failing;
    std::unique_ptr<StuckListener> stuck;
    std::unique_ptr<FileHolder> holder;
    std::unique_ptr<FullPipe> output_pipe;
    std::unique_ptr<HungMount> hung;
    std::unique_ptr<ProcessCrowd> crowd;
    std::unique_ptr<ServerLine> server;
    std::string cannot_here;  // why this machine cannot have the fault
};

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

void remove_tree(const std::string& dir) { nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

bool prepare_files(const TrialPlan& plan, Setup& setup) {
    setup.file = plan.ascii ? make_basic_program(plan.seed, plan.units) : make_hex_file(plan.seed, plan.units);
    std::string name = plan.ascii ? "prog.bas" : "prog.hex";
    std::string path = setup.dir + "/" + name;
    setup.file_argument = plan.ascii || plan.seed % 2 ? name : "prog";  // completion adds ".hex"
    switch (plan.fault) {
    case Fault::missing_file: setup.file_argument = plan.ascii ? "absent.bas" : "absent"; return true;
    case Fault::directory_file:
        setup.file_argument = "folder";
        return mkdir((setup.dir + "/folder.hex").c_str(), 0755) == 0;
    case Fault::unreadable_file: return write_text_file(path, setup.file.text) && chmod(path.c_str(), 0) == 0;
    case Fault::read_fails_first: return testing_support::link_failing_at_once(path);
    case Fault::read_fails_later:
        setup.failing = std::make_unique<testing_support::FileFailingLater>(path, 3 * kReadBlock);
        return setup.failing->ready();
    case Fault::fifo_file: return mkfifo(path.c_str(), 0644) == 0;
    case Fault::sparse_file: {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool made = fd >= 0 && ftruncate(fd, kSparseFileBytes) == 0;
        if (fd >= 0) close(fd);
        if (!made) setup.cannot_here = "no 200 GB sparse file here";
        return true;
    }
    default: return write_text_file(path, setup.file.text);
    }
}

// The board's end of a new pty (or the terminal server's) and its files, in
// the run's folder.
struct BoardFiles {
    BoardFiles(const std::string& dir, bool basic)
        : link(dir + "/line"),
          report(dir + (basic ? "/board.bas" : "/board.hex")),
          log(dir + "/board.log"),
          errors(dir + "/board.err") {}
    std::string link;
    std::string report;  // --hex-out or --program-out
    std::string log;     // every byte the board received
    std::string errors;  // its standard error
};

std::vector<std::string> board_arguments(const TrialPlan& plan, const BoardFiles& files, const Setup& setup) {
    std::vector<std::string> o = {plan.ascii ? "--basic" : "--loader", plan.ascii ? "--program-out" : "--hex-out",
                                  files.report, "--log", files.log, "--baud", std::to_string(plan.board_baud)};
    if (setup.server) o.insert(o.end(), {"--device", setup.server->board_device()});
    else o.insert(o.end(), {"--pty", "--link", files.link});
    switch (plan.fault) {
    case Fault::silent: o.push_back("--silent"); break;
    case Fault::no_prompt: o.push_back("--no-prompt"); break;
    case Fault::slow_answer: o.insert(o.end(), {"--slow", std::to_string(plan.slow_ms) + "ms"}); break;
    case Fault::stop_mid_file:
        o.insert(o.end(), {plan.ascii ? "--stop-after-lines" : "--stop-after-records", std::to_string(plan.stop_after)});
        break;
    case Fault::chatter_short:
    case Fault::chatter_long:
    case Fault::fast_chatter:
    case Fault::flood_stalled: o.insert(o.end(), {"--chatter", std::to_string(plan.chatter)}); break;
    case Fault::escapes: o.insert(o.end(), {"--chatter-text", kEscapes}); break;
    default: break;
    }
    return o;
}

// What the line (a tty or a TCP port) and the output need for the fault.
bool prepare_line(const TrialPlan& plan, const BoardFiles& files, Setup& setup) {
    if (plan.fault == Fault::port_held) {
        setup.holder = std::make_unique<FileHolder>();
        return setup.holder->start(files.link, O_RDWR | O_NOCTTY | O_NONBLOCK);
    }
    if (plan.fault == Fault::connect_stuck) {
        setup.stuck = std::make_unique<StuckListener>();
        return setup.stuck->open();
    }
    if (plan.fault == Fault::pipe_full) {
        setup.output_pipe = std::make_unique<FullPipe>();
        return setup.output_pipe->open();
    }
    if (plan.fault == Fault::hung_mount) {
        setup.hung = std::make_unique<HungMount>();
        if (!setup.hung->start(setup.dir + "/mount", setup.cannot_here)) setup.hung.reset();
        return true;
    }
    if (plan.fault == Fault::many_processes) {
        setup.crowd = std::make_unique<ProcessCrowd>();
        return setup.crowd->start(kCrowdProcesses, kCrowdFilesEach, setup.dir);
    }
    if (plan.fault == Fault::silent_name_server) silent_name_service_possible(setup.dir, setup.cannot_here);
    return true;
}

std::vector<std::string> program_arguments(const TrialPlan& plan, const Setup& setup) {
    std::vector<std::string> args = {setup.file_argument, "-c=" + std::to_string(plan.port)};
    if (plan.fault == Fault::server_7e2) args.insert(args.end(), {"-b=2400", "-d=7", "-p=2", "-s=2"});
    else args.push_back("-b=9600");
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

// Root, run as it is, would read the unreadable file and open a terminal in
// exclusive use. It runs without what lets it past file permissions and
// exclusive mode, so that it meets what an ordinary user would meet (and it
// still reaches the program wherever the project was cloned).
bool drop_root_overrides() {
    if (geteuid() != 0) return true;
    for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_SYS_ADMIN})
        if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) return false;
    return true;
}

// The program as a session leader on its own terminal, in `dir`.
[[noreturn]] void exec_program(const std::string& path, const std::vector<std::string>& args,
                               const std::vector<std::string>& env, const TrialPlan& plan, const Setup& setup,
                               const std::string& line, int terminal) {
    setsid();
    ioctl(terminal, TIOCSCTTY, 0);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (plan.fault == Fault::closed_streams) close(fd);
        else dup2(terminal, fd);
    }
    if (setup.output_pipe) dup2(setup.output_pipe->write_end, STDOUT_FILENO);
    if (plan.fault == Fault::output_to_line) {
        int device = open(line.c_str(), O_WRONLY | O_NOCTTY);
        if (device < 0 || dup2(device, STDOUT_FILENO) != STDOUT_FILENO) _exit(126);
        close(device);
    }
    if (plan.fault == Fault::hangup_ignored) signal(SIGHUP, SIG_IGN);  // as nohup starts it
    if (plan.fault == Fault::silent_name_server && !enter_silent_name_service(setup.dir)) _exit(126);
    if (chdir(setup.dir.c_str()) != 0 || !drop_root_overrides()) _exit(126);
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the soak
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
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
    bool acted = false;  // the signal, the kill or the file's failure came
    Clock::time_point acted_at{};
    Clock::time_point exited_at{};
    pid_t guardian = -1;  // the line's, where the fault acts on it
};

bool try_reap(Child& child) {
    if (child.exited) return true;
    pid_t done = waitpid(child.pid, &child.status, WNOHANG);
    if (done == child.pid) {
        child.exited = true;
        child.exited_at = Clock::now();
    }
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

// How far the program has read the file whose path is `target`; -1 while it
// does not have it open.
long read_position(pid_t pid, const std::string& target) {
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (int fd = 0; fd < 64; ++fd) {
        char link[PATH_MAX];
        ssize_t n = readlink((fds + "/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
        if (n <= 0 || std::string(link, size_t(n)) != target) continue;
        std::string info = testing_support::read_file("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
        return info.rfind("pos:", 0) == 0 ? std::strtol(info.c_str() + 4, nullptr, 10) : -1;
    }
    return -1;
}

// Whether the program has its handler on `signal` yet (SigCgt in /proc).
bool catches(pid_t pid, int signal) {
    std::string status = testing_support::read_file("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("SigCgt:");
    if (at == std::string::npos) return false;
    unsigned long long caught = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    return (caught >> (signal - 1)) & 1;
}

// The program's guardian, once it has one: its child of that name.
pid_t guardian_of(pid_t pid) {
    std::string children = testing_support::read_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                                                      "/children");
    for (size_t at = 0; at < children.size();) {
        pid_t candidate = static_cast<pid_t>(std::strtol(children.c_str() + at, nullptr, 10));
        std::string name = testing_support::read_file("/proc/" + std::to_string(candidate) + "/comm");
        if (candidate > 0 && name == "kivro-guardian\n") return candidate;
        size_t space = children.find(' ', at);
        if (space == std::string::npos) break;
        at = space + 1;
    }
    return -1;
}

// False while the fault cannot act yet (a guardian to stop that the
// program has not started).
bool act(const TrialPlan& plan, Child& child, int& master, BoardProcess* board) {
    if (plan.fault == Fault::guardian_stopped || plan.fault == Fault::flag_left) {
        child.guardian = guardian_of(child.pid);
        if (child.guardian <= 0) return false;
        kill(child.guardian, plan.fault == Fault::flag_left ? SIGKILL : SIGSTOP);
    }
    if (plan.fault == Fault::board_killed) {
        board->kill();
    } else if (plan.signal == SIGHUP) {
        close(master);  // the terminal hangs up: SIGHUP to the program
        master = -1;
    } else {
        kill(child.pid, plan.signal);
    }
    child.acted = true;
    child.acted_at = Clock::now();
    return true;
}

// Reads the program's output until it exits, delivering the plan's signal,
// kill or read failure on time. False when it has to be killed for running
// too long.
bool watch(Child& child, int& master, int terminal, const TrialPlan& plan, Setup& setup, BoardProcess* board,
           std::string& output) {
    auto deadline = Clock::now() + std::chrono::seconds(40);
    Clock::time_point banner_at{};
    bool banner = false;
    Clock::time_point held_at{};
    bool held = false;
    Clock::time_point caught_at{};
    bool caught = false;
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
        if (setup.server) setup.server->look(output);
        if (now > deadline) {
            if (setup.hung) setup.hung->release();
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
        if (setup.output_pipe && !caught && catches(child.pid, plan.signal)) {
            caught = true;
            caught_at = now;
        }
        bool started = plan.hold_output_ms > 0 ? held : setup.output_pipe ? caught : banner;
        Clock::time_point from = plan.hold_output_ms > 0 ? held_at : setup.output_pipe ? caught_at : banner_at;
        if (plan.signal != 0 && started && !child.acted && now >= from + milliseconds(plan.act_after_ms))
            act(plan, child, master, board);
        // The file fails once the program has read its first block.
        if (setup.failing && !child.acted && read_position(child.pid, setup.failing->target()) > 0) {
            setup.failing->fail();
            child.acted = true;
            child.acted_at = now;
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
    if (held) tcflow(terminal, TCOON);  // what it wrote before it ended comes through
    drain(master, output);
    return true;
}

bool has_sanitizer_report(const std::string& text) {
    for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "ThreadSanitizer"})
        if (text.find(mark) != std::string::npos) return true;
    return false;
}

// A byte a terminal would act on: ESC, or a C1 control, raw or in its
// UTF-8 form. Other UTF-8 characters (the escapes' text has some) are
// stepped over whole.
bool has_terminal_control(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        uint8_t b = uint8_t(text[i]);
        if (b == 0x1B || (b >= 0x80 && b <= 0x9F)) return true;
        uint8_t next = i + 1 < text.size() ? uint8_t(text[i + 1]) : 0;
        if (b == 0xC2 && next >= 0x80 && next <= 0x9F) return true;
        size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 1;
        size_t end = ++i;
        while (end < text.size() && end < i - 1 + length && (uint8_t(text[end]) & 0xC0) == 0x80) ++end;
        i = end;
    }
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

// The progress line's own sequences, which only a run with TERM set has:
// the cursor saved and put back, index, and CSI sequences. None of the
// board's bytes reaches the terminal raw, so every other ESC is a fault.
std::string without_progress_line(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\x1b' || i + 1 == text.size()) {
            out += text[i];
        } else if (text[i + 1] == '7' || text[i + 1] == '8' || text[i + 1] == 'D') {
            ++i;
        } else if (text[i + 1] == '[') {
            size_t end = text.find_first_not_of("0123456789;?", i + 2);
            if (end == std::string::npos) break;
            i = end;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool shows_progress_line(const TrialPlan& plan) { return plan.fault == Fault::sparse_file; }

// What the program says of its line, whole and once.
void check_line_report(const TrialPlan& plan, const Setup& setup, const std::string& says, const std::string& text,
                       TrialResult& r) {
    std::string wanted = "kivro: COM" + std::to_string(plan.port) + " is " + setup.server->line() + ": " + says + "\n";
    size_t at = text.find(wanted);
    if (at == std::string::npos) r.problems.push_back("output lacks \"" + wanted + "\"");
    else if (text.find("kivro: COM") != at || text.find("kivro: COM", at + 1) != std::string::npos)
        r.problems.push_back("the line is spoken of more than once");
}

void check_outcome(const TrialPlan& plan, const Setup& setup, const Child& child, TrialResult& r) {
    Expectation e = expectation_for(plan);
    if (shows_progress_line(plan)) r.output = without_progress_line(r.output);
    std::string text = strip_returns(r.output);
    r.completed = text.find("Download Completed...\n") != std::string::npos;
    bool ended_as_expected = e.signal != 0 ? r.signal == e.signal : r.status == e.status;
    bool status_ok = ended_as_expected || (e.may_complete && r.status == 0 && (r.completed || e.output_lost)) ||
                     (e.may_not_open && r.status == 1 && text.find("kivro: COM") != std::string::npos);
    if (!status_ok && e.signal == 0)
        r.problems.push_back("exit status " + std::to_string(r.status) + ", expected " + std::to_string(e.status));
    if (!status_ok && e.signal != 0) r.problems.push_back("exit status " + std::to_string(r.status) + ", not killed");
    if (r.signal != 0 && r.signal != e.signal) r.problems.push_back("ended by signal " + std::to_string(r.signal));
    if (!e.text.empty() && text.find(strip_returns(e.text)) == std::string::npos)
        r.problems.push_back("output lacks \"" + strip_returns(e.text) + "\"");
    if (!e.absent.empty() && text.find(e.absent) != std::string::npos)
        r.problems.push_back("output has \"" + e.absent + "\"");
    if (!e.line_says.empty()) check_line_report(plan, setup, e.line_says, text, r);
    if (r.status != 0 && r.completed) r.problems.push_back("failed after saying the download completed");
    if (e.no_output && !r.output.empty()) r.problems.push_back("output reached the terminal");
    if (has_terminal_control(r.output)) r.problems.push_back("a control byte reached the terminal raw");
    if (child.acted && child.exited)
        r.ended_after_ms = int(std::chrono::duration_cast<milliseconds>(child.exited_at - child.acted_at).count());
    if (e.ends_within_ms > 0 && child.acted && child.exited_at > child.acted_at + milliseconds(e.ends_within_ms))
        r.problems.push_back("ended " + std::to_string(r.ended_after_ms) + " ms after the signal");
    r.echoed = echoed_letters(text);
    if (e.echoed_at_least > 0) {
        if (r.echoed < e.echoed_at_least || r.echoed >= e.echoed_fewer_than)
            r.problems.push_back("echoed " + std::to_string(r.echoed) + " board bytes, expected from " +
                                 std::to_string(e.echoed_at_least) + " to fewer than " +
                                 std::to_string(e.echoed_fewer_than));
    }
    if (has_sanitizer_report(text)) r.problems.push_back("a sanitizer report");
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

// `serial_line` is empty where the program's line is a terminal server's.
bool open_terminals(const std::string& serial_line, Terminals& t, TrialResult& r) {
    t.line = serial_line;
    if (!t.line.empty()) {
        int line = open(t.line.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (line < 0 || !set_unusual_tty_settings(line)) r.problems.push_back("cannot set up the serial line's settings");
        t.line_before = read_tty_settings(line);
        if (line >= 0) close(line);
    }
    if (openpty(&t.master, &t.terminal, nullptr, nullptr, nullptr) != 0) {
        r.problems.push_back("no pty for the program's output");
        return false;
    }
    fcntl(t.master, F_SETFD, FD_CLOEXEC);
    fcntl(t.terminal, F_SETFD, FD_CLOEXEC);
    t.terminal_before = read_tty_settings(t.terminal);
    return true;
}

// Both terminals as they were before the program ran, unless the fault
// itself took one away; the serial line not left exclusive either.
void check_terminals(const TrialPlan& plan, const Child& child, const Terminals& t, TrialResult& r) {
    // Killed with its guardian, the program leaves the line as it had it.
    bool line_taken_away = (plan.fault == Fault::board_killed || plan.fault == Fault::flag_left) && child.acted;
    if (!line_taken_away && !t.line.empty()) {
        // Root opens it whatever its exclusive flag; anyone else finds it busy.
        int line = open(t.line.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        bool exclusive = line < 0 ? errno == EBUSY : tty_exclusive(line);
        std::string diff = tty_settings_difference(t.line_before, read_tty_settings(line));
        if (line >= 0) close(line);
        if (!diff.empty()) r.problems.push_back("serial line settings changed:" + diff);
        if (exclusive) r.problems.push_back("the serial line is left in exclusive mode");
    }
    if (!(plan.signal == SIGHUP && child.acted)) {
        std::string diff = tty_settings_difference(t.terminal_before, read_tty_settings(t.terminal));
        if (!diff.empty()) r.problems.push_back("terminal settings changed:" + diff);
    }
}

// The line; a UTF-8 locale, as the escapes' text is; and a terminal that
// shows the progress line where the fault wants one.
std::vector<std::string> environment(const TrialPlan& plan, const Setup& setup, const BoardFiles& files) {
    std::string port = plan.fault == Fault::no_port              ? setup.dir + "/no-such-port"
                       : setup.stuck                             ? setup.stuck->line
                       : setup.server                            ? setup.server->line()
                       : plan.fault == Fault::silent_name_server ? kUnknownHostLine
                                                                 : files.link;
    std::vector<std::string> env = {"KIVRO_COM" + std::to_string(plan.port) + "=" + port, "LC_ALL=C.UTF-8"};
    if (shows_progress_line(plan)) env.push_back("TERM=xterm");
    return env;
}

void run_program(const Programs& programs, const TrialPlan& plan, Setup& setup, const BoardFiles& files,
                 BoardProcess* board, Terminals& t, Child& child, TrialResult& r) {
    const std::string& program = plan.ascii ? programs.kivro_short : programs.kivro;
    std::vector<std::string> args = program_arguments(plan, setup);
    std::vector<std::string> env = environment(plan, setup, files);
    for (const std::string& e : env) r.command += e + " ";
    r.command += program;
    for (const std::string& a : args) r.command += " '" + a + "'";

    child.pid = fork();
    if (child.pid == 0) exec_program(program, args, env, plan, setup, files.link, t.terminal);
    if (setup.hung) setup.hung->never_answer(child.pid);
    if (!watch(child, t.master, t.terminal, plan, setup, board, r.output))
        r.problems.push_back("did not end within 40 s (killed)");
    // A server's fault acts by itself: the run's end is timed from it.
    if (setup.server && setup.server->acted(child.acted_at)) child.acted = true;
    if (WIFEXITED(child.status)) r.status = WEXITSTATUS(child.status);
    if (WIFSIGNALED(child.status)) r.signal = WTERMSIG(child.status);
    if (r.status == 126 || r.status == 127) r.problems.push_back("the program could not be started");
    for (pid_t p : processes_in_group(child.pid)) r.problems.push_back("left process " + std::to_string(p) + " behind");
}

// After a run that ended abruptly, another user's run on the same line must
// get the line: whatever the board then makes of it (a loader still in the
// middle of a load does not answer), the port opens.
void run_follow_up(const Programs& programs, const TrialPlan& plan, Setup& setup, const BoardFiles& files,
                   BoardProcess* board, Terminals& t, TrialResult& r) {
    TrialPlan next = plan;
    next.fault = Fault::none;
    next.signal = 0;
    next.follow_up = false;
    Child child;
    TrialResult second;
    run_program(programs, next, setup, files, board, t, child, second);
    std::string text = strip_returns(second.output);
    Expectation e = expectation_for(plan);
    bool line_left = e.next_status >= 0 && r.signal != 0;  // not where the run had ended by itself
    if (line_left) {
        if (second.status != e.next_status)
            r.problems.push_back("the next run ended with " + std::to_string(second.status) + ", expected " +
                                 std::to_string(e.next_status));
        if (text.find(e.next_text) == std::string::npos) r.problems.push_back("the next run lacks \"" + e.next_text + "\"");
        r.output += "\n--- the next run ---\n" + second.output;
        return;
    }
    if (second.status != 0 && second.status != 255)
        r.problems.push_back("the next run ended with " + std::to_string(second.status));
    if (text.find("kivro: COM") != std::string::npos) r.problems.push_back("the next run could not have the line");
    for (const std::string& p : second.problems) r.problems.push_back("the next run: " + p);
    check_terminals(next, child, t, r);
    r.output += "\n--- the next run ---\n" + second.output;
}

// What reached the board in a whole run: the handshake's CR, the file as
// the mode sends it, the final handshake's CR.
std::string whole_run_bytes(const TrialPlan& plan, const DownloadFile& file) {
    std::string sent = plan.ascii ? "\r" : "\rl\r";
    for (char c : file.text) {
        if (c == '\r') continue;
        if (c == '\n') {
            if (plan.ascii) sent += "\n\r";
            continue;
        }
        sent += c;
    }
    return sent + "\r";
}

std::string board_log_bytes(const BoardFiles& files) {
    std::string received;
    for (const testing_support::ReceivedByte& b : testing_support::parse_board_log(testing_support::read_file(files.log)))
        received += char(b.byte);
    return received;
}

// What the board must have received: the start of a whole run (all of it
// when the run succeeded), or exactly what came before a read failed.
void check_line_bytes(const TrialPlan& plan, const Setup& setup, const std::string& received, TrialResult& r) {
    if (plan.fault == Fault::read_fails_first || plan.fault == Fault::read_fails_later) {
        std::string expected = "\rl\r" + (setup.failing ? setup.failing->content().substr(0, kReadBlock) : "");
        if (received != expected) r.problems.push_back("the board received other bytes than those read");
        return;
    }
    if (plan.fault == Fault::output_to_line) return;  // the console's text went to it before the refusal
    if (plan.fault == Fault::sparse_file) {
        // The start of what the run sends, however far it got: the
        // handshake's CR, the loader's command, and the file's NULs.
        std::string start = plan.ascii ? "\r" : "\rl\r";
        size_t shared = std::min(start.size(), received.size());
        bool zeros = received.find_first_not_of('\0', shared) == std::string::npos;
        if (received.compare(0, shared, start, 0, shared) != 0 || !zeros)
            r.problems.push_back("the board received other bytes than the file's");
        return;
    }
    std::string whole = whole_run_bytes(plan, setup.file);
    if (r.status == 0 ? received != whole : whole.compare(0, received.size(), received) != 0)
        r.problems.push_back("the board received " + std::to_string(received.size()) +
                             " bytes that are not what the program sends");
}

// The board ends when asked, removes its link, and after a good run holds
// exactly the file. Where there is none, the scripted server played it,
// or the run was skipped.
void check_board(const TrialPlan& plan, const Setup& setup, const BoardFiles& files, BoardProcess* board,
                 TrialResult& r) {
    if (board == nullptr) {
        if (r.skipped.empty()) check_line_bytes(plan, setup, setup.server->received(), r);
        return;
    }
    bool alive = board->pid() > 0;
    int status = board->stop(kBoardPatience);
    if (alive && status != 0) r.problems.push_back("kivro-board ended with " + std::to_string(status));
    if (alive && access(files.link.c_str(), F_OK) == 0) r.problems.push_back("kivro-board left its link");
    if (has_sanitizer_report(board->errors())) r.problems.push_back("a sanitizer report from kivro-board");
    if (alive && !plan.follow_up) check_line_bytes(plan, setup, board_log_bytes(files), r);
    bool whole = plan.fault == Fault::none || plan.fault == Fault::chatter_short || plan.fault == Fault::escapes ||
                 plan.fault == Fault::hangup_ignored || plan.fault == Fault::closed_streams ||
                 plan.fault == Fault::server_7e2;
    if (whole && r.status == 0) {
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
    if (is_server_fault(plan.fault)) {
        setup.server = std::make_unique<ServerLine>(plan, setup.dir);
        setup.cannot_here = setup.server->cannot_here();
        if (!setup.server->failure().empty()) {
            r.problems.push_back("the terminal server did not start: " + setup.server->failure());
            r.problems.push_back("kept " + setup.dir);
            return r;
        }
    }
    // On a pty of its own, or behind the real terminal server.
    std::unique_ptr<BoardProcess> board;
    if (!setup.server || !setup.server->board_device().empty()) {
        board = std::make_unique<BoardProcess>(programs.board, board_arguments(plan, files, setup), files.errors,
                                               kBoardPatience);
        if (board->address().empty()) {
            r.problems.push_back("kivro-board did not start: " + board->errors());
            r.problems.push_back("kept " + setup.dir);
            return r;
        }
    }

    Terminals terminals;
    Child child;
    if (!prepare_line(plan, files, setup)) {
        r.problems.push_back("cannot set up the line's fault");
    } else if (!setup.cannot_here.empty()) {
        r.skipped = setup.cannot_here;
    } else if (open_terminals(setup.server ? "" : files.link, terminals, r)) {
        run_program(programs, plan, setup, files, board.get(), terminals, child, r);
        check_outcome(plan, setup, child, r);
        check_terminals(plan, child, terminals, r);
        if (setup.server) setup.server->check(r.problems);
        if (plan.follow_up) run_follow_up(programs, plan, setup, files, board.get(), terminals, r);
    }
    // A guardian the fault stopped is the program's to end and reap.
    if (plan.fault == Fault::guardian_stopped && child.guardian > 0 && kill(child.guardian, 0) == 0 &&
        testing_support::read_file("/proc/" + std::to_string(child.guardian) + "/comm") == "kivro-guardian\n") {
        r.problems.push_back("left its guardian " + std::to_string(child.guardian) + " behind");
        kill(child.guardian, SIGKILL);
    }
    close_terminals(terminals);
    setup.holder.reset();
    setup.stuck.reset();
    setup.output_pipe.reset();
    setup.hung.reset();
    setup.crowd.reset();
    if (setup.failing) setup.failing->fail();
    check_board(plan, setup, files, board.get(), r);
    setup.server.reset();

    for (pid_t p : children_of(getpid())) r.problems.push_back("child " + std::to_string(p) + " not reaped");
    if (open_descriptor_count() != descriptors_before) r.problems.push_back("descriptors left open in the soak");
    if (r.problems.empty()) remove_tree(setup.dir);
    else r.problems.push_back("kept " + setup.dir);
    return r;
}

}  // namespace soak
