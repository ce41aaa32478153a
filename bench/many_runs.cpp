#include "bench/many_runs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/child_run.h"
#include "support/board_process.h"
#include "support/terminal_server.h"

namespace bench {

namespace {

using testing_support::TerminalServer;

// A descriptor that becomes readable once `pid` has ended; called as the
// system call, which older C libraries do not wrap (and 2.36's header
// declares without C linkage).
int watch_end_of(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

struct SideRun {
    std::string folder;
    std::string line;  // what KIVRO_COM1 names
    std::unique_ptr<BoardSession> board;
    double board_zero_s = 0;  // its line was ready: its log's clock starts then
    pid_t pid = -1;
    int watch = -1;  // a pidfd, readable once the run has ended
    double started_s = 0;
    ChildResult child;
    RunFigures figures;
};

// What a terminal would show of `line`: the part after its last carriage
// return that leaves anything, without trailing blanks.
std::string trimmed(std::string line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    size_t cr = line.rfind('\r');
    return cr == std::string::npos ? line : line.substr(cr + 1);
}

// The last line with something on it, of what a program wrote to `path`.
std::string last_line(const std::string& path) {
    std::vector<std::string> lines = testing_support::lines_of(testing_support::read_file(path));
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (line->find_first_not_of(" \r") != std::string::npos) return trimmed(*line);
    return "";
}

// What a failed run has to say for itself: its error output, else its
// console.
std::string last_words(const std::string& folder) {
    std::string said = last_line(folder + "/kivro.err");
    return said.empty() ? last_line(folder + "/kivro.out") : said;
}

void start_boards(std::vector<SideRun>& runs, const BenchCase& c, const Programs& programs,
                  const TerminalServer* server) {
    for (size_t i = 0; i < runs.size(); ++i) {
        SideRun& run = runs[i];
        BoardSetup setup = board_setup(c, programs);
        if (server != nullptr) setup.device = server->board_device(static_cast<int>(i));
        run.board = std::make_unique<BoardSession>(setup, run.folder);
        run.board_zero_s = monotonic_s();
        if (!run.board->ok()) {
            run.figures.failure = "kivro-board did not start: " + last_line(run.folder + "/board.err");
            continue;
        }
        run.line = server != nullptr ? server->line(static_cast<int>(i)) : run.board->link();
    }
}

// Each run waits in a shell for the end of one pipe, and they all go on to
// kivro when it closes: together, however long the forks took, each
// measured from that moment.
void start_senders(std::vector<SideRun>& runs, const BenchCase& c, const Programs& programs) {
    int gate[2];
    if (pipe2(gate, O_CLOEXEC) != 0) {
        for (SideRun& run : runs) run.figures.failure = std::string("no pipe: ") + std::strerror(errno);
        return;
    }
    std::vector<std::string> argv = {"/bin/sh", "-c", "read go; exec \"$0\" \"$@\"", programs.kivro};
    for (const std::string& a : kivro_arguments(c)) argv.push_back(a);
    for (SideRun& run : runs) {
        if (run.line.empty()) continue;
        std::string out_path = run.folder + "/kivro.out";
        ChildIo io;
        io.in = gate[0];
        io.out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        io.err_path = run.folder + "/kivro.err";
        io.env.push_back("KIVRO_COM1=" + run.line);
        io.cwd = c.file_dir;
        run.pid = start_measured(argv, io);
        if (io.out >= 0) close(io.out);
        if (run.pid < 0) {
            run.figures.failure = "could not start " + argv[0];
            continue;
        }
        run.watch = watch_end_of(run.pid);
        if (run.watch >= 0) continue;
        run.figures.failure = std::string("cannot watch it: ") + std::strerror(errno);
        kill(run.pid, SIGKILL);
        run.child = reap_measured(run.pid, 0);
    }
    double go = monotonic_s();
    close(gate[1]);
    close(gate[0]);
    for (SideRun& run : runs) run.started_s = go;
}

// Reaps each run as it ends, so that its wall time is its own.
void wait_for_all(std::vector<SideRun>& runs) {
    for (;;) {
        std::vector<pollfd> watches;
        std::vector<SideRun*> owners;
        for (SideRun& run : runs) {
            if (run.watch < 0) continue;
            watches.push_back({run.watch, POLLIN, 0});
            owners.push_back(&run);
        }
        if (watches.empty()) return;
        int ready = poll(watches.data(), watches.size(), 1000 * kStallS);
        bool stalled = ready == 0 || (ready < 0 && errno != EINTR);
        bool failed = ready < 0 && errno != EINTR;  // no poll will say more: every run is reaped now
        for (size_t i = 0; i < watches.size(); ++i) {
            SideRun& run = *owners[i];
            if (stalled) kill(run.pid, SIGKILL);
            if (watches[i].revents == 0 && !failed) continue;
            run.child = reap_measured(run.pid, run.started_s);
            close(run.watch);
            run.watch = -1;
        }
    }
}

void judge_run(SideRun& run, const IdealRun& ideal, double paced_ms) {
    RunFigures& f = run.figures;
    f.ran = run.child.started;
    f.wall_s = run.child.wall_s;
    f.cpu_s = run.child.cpu_s;
    if (run.pid < 0 || !f.failure.empty()) return;
    std::string shown = testing_support::read_file(run.folder + "/kivro.out");
    if (run.child.status < 0)
        f.failure = "ended by a signal: " + last_words(run.folder);
    else if (run.child.status != 0)
        f.failure = "exit status " + std::to_string(run.child.status) + ": " + last_words(run.folder);
    else if (shown.find("Download Completed...") == std::string::npos)
        f.failure = "no \"Download Completed...\": " + last_words(run.folder);
    judge(f, *run.board, ideal, 0, paced_ms);
    // A pty's number is given again once it is free, and a program that
    // still has the number of an earlier one may open the board's.
    if (f.gaps.first_s >= 0 && run.board_zero_s + f.gaps.first_s < run.started_s)
        f.failure = "the board heard from another program before the run began";
    // The logs of the runs that went through are large and say nothing more.
    if (f.failure.empty()) unlink((run.folder + "/board.log").c_str());
}

std::string first_word(const std::string& path) {
    std::string text = testing_support::read_file(path);
    size_t end = text.find_first_of(" \n");
    return text.empty() ? "unknown" : text.substr(0, end);
}

double median_of(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return percentile(values, 0.5);
}

double largest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

ManyFigures summarise(const std::vector<SideRun>& runs) {
    ManyFigures m;
    m.runs = static_cast<int>(runs.size());
    std::vector<double> walls, firsts;
    double cpu = 0, wall = 0;
    for (const SideRun& run : runs) {
        const RunFigures& f = run.figures;
        if (run.board && !run.board->realtime()) m.boards_realtime = false;
        if (f.gaps.first_s >= 0) firsts.push_back(1000 * (run.board_zero_s + f.gaps.first_s - run.started_s));
        if (!f.failure.empty()) {
            ++m.failures[f.failure];
            continue;
        }
        ++m.succeeded;
        walls.push_back(f.wall_s);
        cpu += f.cpu_s;
        wall += f.wall_s;
    }
    m.median_s = median_of(walls);
    m.worst_s = largest(walls);
    m.cpu_s = m.succeeded > 0 ? cpu / m.succeeded : 0;
    m.cpu_share = wall > 0 ? cpu / wall : 0;
    m.first_median_ms = median_of(firsts);
    m.first_worst_ms = largest(firsts);
    return m;
}

}  // namespace

ManyFigures run_many(const BenchCase& c, const Programs& programs, int count, bool through_server) {
    std::string kind = through_server ? "ser2net" : "pty";
    std::string folder = make_folder(c.folder, kind + "-" + std::to_string(count));
    std::unique_ptr<TerminalServer> server;
    if (through_server) {
        server = std::make_unique<TerminalServer>(testing_support::Accepter::rfc2217, folder, count);
        if (!server->ok()) {
            ManyFigures m;
            m.line = kind;
            m.failure = server->failure();
            return m;
        }
    }
    double children_cpu = reaped_children_cpu_s();
    std::vector<SideRun> runs(static_cast<size_t>(count));
    for (size_t i = 0; i < runs.size(); ++i) runs[i].folder = make_folder(folder, "run-" + std::to_string(i));
    start_boards(runs, c, programs, server.get());
    start_senders(runs, c, programs);
    wait_for_all(runs);
    IdealRun ideal = kivro_ideal_run(c);
    for (SideRun& run : runs) judge_run(run, ideal, kivro_paced_ms(c));
    ManyFigures m = summarise(runs);
    m.line = kind;
    double senders_cpu = 0;
    for (const SideRun& run : runs) senders_cpu += run.child.cpu_s;
    runs.clear();
    server.reset();
    m.others_cpu_s = (reaped_children_cpu_s() - children_cpu - senders_cpu) / count;
    return m;
}

double alone_s(const BenchCase& c, const Programs& programs, bool through_server) {
    std::vector<double> walls;
    for (int i = 0; i < 3; ++i) {
        BenchCase alone = c;
        alone.folder = make_folder(c.folder, "alone-" + std::to_string(i));
        ManyFigures m = run_many(alone, programs, 1, through_server);
        if (m.succeeded == 1) walls.push_back(m.median_s);
    }
    return median_of(walls);
}

std::string prepare_limits() {
    rlimit files;
    std::string limits = "open files unknown";
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        rlim_t was = files.rlim_cur;
        files.rlim_cur = files.rlim_max;
        bool raised = was != files.rlim_max && setrlimit(RLIMIT_NOFILE, &files) == 0;
        limits = "open files " + std::to_string(raised ? files.rlim_cur : was);
        if (raised) limits += " (raised from " + std::to_string(was) + ")";
    }
    limits += ", ptys in use " + first_word("/proc/sys/kernel/pty/nr") + " of " +
              first_word("/proc/sys/kernel/pty/max");
    rlimit processes;
    if (getrlimit(RLIMIT_NPROC, &processes) == 0)
        limits += ", processes per user " + (processes.rlim_cur == RLIM_INFINITY ? std::string("unlimited")
                                                                                 : std::to_string(processes.rlim_cur));
    return limits;
}

}  // namespace bench
