/*
 * Runs one benchmark case with a chosen sender against a newly started board and turns the outcome
 * into figures. Each runner makes a folder, starts a BoardSession, and builds a script of sends
 * and pauses that ideal_run turns into a timeline. It then starts the sender, or writes the bytes
 * itself, and measures time and CPU. judge comes last, because it ends the board to get the log it
 * compares with that timeline. Setup failures return early with run.failure set, and a failure
 * already recorded is kept over one found by judge.
 */
#include "bench/bench_case.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "bench/board_session.h"
#include "bench/child_run.h"
#include "bench/terminal_output.h"
#include "support/board_process.h"
#include "support/terminal_server.h"
#include "support/wine_prefix.h"

namespace bench {

namespace {

// kivro-board's default answer delay.
const double kAnswerDelayMs = 0.2;
// The terminal of a run with the progress line.
const int kTerminalRows = 24;

// kivro's timeline sets held_to_line; those of the peer and the reference writer do not. A board
// slowed by 20 ms gets an answer time of 20.2 ms.
LineModel line_model(const BenchCase& c, bool held_to_line) {
    LineModel line;
    line.character_ms = character_ms(c.baud);
    line.bit_ms = 1000.0 / c.baud;
    line.held_to_line = held_to_line;
    line.basic_board = c.ascii;
    line.answer_ms = kAnswerDelayMs + c.slow_ms;
    line.latency_ms = c.line_latency_ms;
    return line;
}

// kivro's wait for the handshake's answer: 10 ms, or six characters when
// that is longer, rounded up to a whole millisecond.
double handshake_wait_ms(int baud) { return std::max(10.0, std::ceil(6 * 10 * 1000.0 / baud)); }

std::string read_text(const std::string& path) {
    std::string text;
    FILE* f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened reads as empty, which run_kivro_as then reports as a missing
    // completion message.
    if (f == nullptr) return text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
}

void write_byte(int fd, char byte) {
    ssize_t n = write(fd, &byte, 1);
    (void)n;
}

// Enough gaps for a 99th percentile, in a few seconds.
int reference_count(double gap_ms) { return static_cast<int>(std::max(200.0, std::min(2000.0, 6000 / gap_ms))); }

// Sleeps to within a few milliseconds (a sleep here may wake that late)
// and spins the rest.
void sleep_until_s(double when) {
    double left = when - monotonic_s();
    // With 10 ms left it sleeps about 7 and spins through the last 3; a time already past returns
    // at once.
    if (left > 0.004) usleep(static_cast<useconds_t>((left - 0.003) * 1e6));
    while (monotonic_s() < when) {
    }
}

// A running total for the whole process, spinning included, so callers take the difference of two
// readings.
double own_cpu_s() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return cpu_seconds(usage);
}

}  // namespace

BoardSetup board_setup(const BenchCase& c, const Programs& programs) {
    BoardSetup setup;
    setup.program = programs.board;
    setup.basic = c.ascii;
    setup.baud = c.baud;
    setup.slow = time_option(c.slow_ms);
    setup.line_latency = time_option(c.line_latency_ms);
    return setup;
}

void judge(RunFigures& run, BoardSession& board, const IdealRun& ideal, size_t skip, double paced_ms) {
    run.board_realtime = board.realtime();
    std::vector<Arrival> arrivals;
    if (!board.finish(arrivals)) {
        if (run.failure.empty()) run.failure = "the board did not end cleanly or left no log";
        return;
    }
    // The skip is held to the log's length, so a log shorter than the typed prefix becomes empty
    // instead of erasing past its end.
    arrivals.erase(arrivals.begin(), arrivals.begin() + static_cast<long>(std::min(skip, arrivals.size())));
    run.gaps = gap_figures(ideal, arrivals, paced_ms);
    // An earlier failure, such as a bad exit status, stays because it is nearer the cause than the
    // wrong bytes that follow from it.
    if (!run.gaps.same_bytes && run.failure.empty()) run.failure = "wrong bytes: " + run.gaps.mismatch;
}

std::vector<std::string> kivro_arguments(const BenchCase& c) {
    // Data bits, stop bits and parity are left at kivro's defaults, 8N1, which the ten-bit
    // character of character_ms relies on.
    std::vector<std::string> arguments = {c.file_name, "-c=1", "-b=" + std::to_string(c.baud)};
    if (c.ascii) arguments.push_back("-a");
    return arguments;
}

// Ten bits count the start bit, eight data bits and the stop bit: about 1.04 ms at 9600 baud.
double character_ms(int baud) { return 10 * 1000.0 / baud; }

std::string time_option(double ms) {
    if (ms <= 0) return "";
    char text[32];
    // %g drops trailing zeros, so 16.0 becomes "16ms".
    std::snprintf(text, sizeof text, "%gms", ms);
    return text;
}

std::string make_folder(const std::string& case_folder, const std::string& run) {
    // A folder left by an earlier run is reused, as mkdir's result is not checked. Only two levels
    // are made, so the parent of case_folder must exist.
    mkdir(case_folder.c_str(), 0755);
    std::string path = case_folder + "/" + run;
    mkdir(path.c_str(), 0755);
    return path;
}

double kivro_paced_ms(const BenchCase& c) {
    double per_byte = c.ascii ? ascii_pauses(c.short_profile).per_byte : 1.0;
    // In Intel HEX mode at 9600 baud the 1 ms pause is shorter than the 1.04 ms character, so the
    // line sets the gap.
    return std::max(per_byte, character_ms(c.baud));
}

AsciiPauses ascii_pauses(bool short_profile) {
    return short_profile ? AsciiPauses{15, 20, 25, 15} : AsciiPauses{50, 25, 50, 15};
}

IdealRun kivro_ideal_run(const BenchCase& c) {
    std::vector<Step> script;
    // Six characters take 6.25 ms at 9600 baud, so the 10 ms minimum holds; at 1200 baud they take
    // 50 ms, which is used instead.
    double wait = handshake_wait_ms(c.baud);
    add_handshake(script, wait);
    if (c.ascii) add_ascii_download(script, c.file_text, ascii_pauses(c.short_profile));
    else add_hex_download(script, c.file_text);
    // The second handshake mirrors run_download, which checks the board again after the transfer.
    add_handshake(script, wait);
    return ideal_run(script, line_model(c, true));
}

namespace {

// The Windows program under Wine: its command, and COM1's link pointed at
// the board's line.
struct WineRun {
    bool ready = false;
    std::vector<std::string> command;
    std::vector<std::string> env;
};

// Any early return leaves ready false, which the caller reports as a missing prefix.
WineRun wine_run(const std::string& exe, const std::string& board_link) {
    WineRun w;
    testing_support::WinePrefix& wine = testing_support::WinePrefix::get();
    if (!wine.missing().empty()) return w;
    std::string link = wine.port_link(1);
    // symlink fails on a name that exists, so the link from the previous run has to go first.
    unlink(link.c_str());
    if (symlink(board_link.c_str(), link.c_str()) != 0) return w;
    testing_support::ProgramRun r = wine.run(exe, {});
    w.command = {r.path, exe};
    w.env = r.env;
    w.ready = true;
    return w;
}

RunFigures run_kivro_as(const BenchCase& c, const Programs& programs, bool windows, KivroOutput output) {
    RunFigures run;
    // Both arrays are indexed by the value of KivroOutput and must keep its order: file, terminal,
    // progress_line.
    const char* kinds[] = {"", " tty", " +line"};
    const char* folders[] = {"", "-tty", "-line"};
    std::string sender = windows ? "kivro.exe" : c.short_profile ? "kivro-short" : "kivro";
    run.sender = sender + kinds[static_cast<int>(output)];
    std::string folder = make_folder(c.folder, sender + folders[static_cast<int>(output)]);
    bool progress_line = output == KivroOutput::progress_line;
    BoardSetup setup = board_setup(c, programs);
    // Declared before the board so that it is destroyed after it: the board is using the server's
    // device.
    std::unique_ptr<testing_support::TerminalServer> server;
    if (c.terminal_server) {
        server = std::make_unique<testing_support::TerminalServer>(testing_support::Accepter::rfc2217, folder);
        if (!server->ok()) {
            run.failure = server->failure();
            return run;
        }
        // Has to be set before the BoardSession is built from setup.
        setup.device = server->board_device();
    }
    BoardSession board(setup, folder);
    if (!board.ok()) {
        run.failure = "kivro-board did not start";
        return run;
    }
    IdealRun ideal = kivro_ideal_run(c);
    run.ideal_s = ideal.total_ms / 1000;

    std::string out_path = folder + "/kivro.out";
    std::unique_ptr<TerminalOutput> terminal;
    int out = -1;
    if (output != KivroOutput::file) {
        terminal = std::make_unique<TerminalOutput>(out_path, kTerminalRows, 80);
        out = terminal->terminal();
    } else {
        out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    ChildIo io;
    io.out = out;
    io.err_path = folder + "/kivro.err";
    io.env.push_back("KIVRO_COM1=" + (server ? server->line() : board.link()));
    io.cwd = c.file_dir;
    std::vector<std::string> argv = {c.short_profile ? programs.kivro_short : programs.kivro};
    WineRun wine;
    if (windows) {
        wine = wine_run(programs.kivro_exe, board.link());
        if (!wine.ready) {
            run.failure = "no Wine prefix";
            // Only the plain file is closed here; a terminal's descriptor belongs to
            // TerminalOutput.
            if (out >= 0 && !terminal) close(out);
            return run;
        }
        argv = wine.command;
        // This replaces the whole environment list, including the KIVRO_COM1 set above, so the
        // port is added again and the terminal variables must come later.
        io.env = wine.env;
        io.env.push_back("KIVRO_COM1=COM1");
    }
    if (output != KivroOutput::file) {
        io.env.push_back("TERM=xterm");
        io.env.push_back(progress_line ? "KIVRO_PROGRESS=on" : "KIVRO_PROGRESS=off");
    }
    for (const std::string& a : kivro_arguments(c)) argv.push_back(a);
    pid_t wineserver = windows ? testing_support::WinePrefix::get().server() : -1;
    // The wineserver is a process apart from the child, so its CPU time is read before and after
    // the run and the difference added.
    double wineserver_cpu = wineserver > 0 ? testing_support::process_cpu_s(wineserver) : 0;
    ChildResult child = run_child(argv, io);
    if (terminal) {
        terminal->child_started();
        // The terminal is finished before out_path is read back for the checks below.
        terminal->finish();
    } else if (out >= 0) {
        close(out);
    }
    run.ran = child.started;
    run.wall_s = child.wall_s;
    run.cpu_s = child.cpu_s + (wineserver > 0 ? testing_support::process_cpu_s(wineserver) - wineserver_cpu : 0);
    std::string shown = read_text(out_path);
    // The first check that fails gives the reason. The last one works both ways: the file name
    // followed by " [" must appear with the progress line on and must not appear with it off.
    if (!child.started) run.failure = "could not start " + argv[0];
    else if (child.status != 0) run.failure = "exit status " + std::to_string(child.status);
    else if (shown.find("Download Completed...") == std::string::npos)
        run.failure = "no \"Download Completed...\"";
    else if (progress_line != (shown.find(c.file_name + " [") != std::string::npos))
        run.failure = progress_line ? "no progress line" : "a progress line";
    // Called even after a failed run, so the board is still ended and its log taken. Nothing is
    // skipped, as the ideal run includes the handshakes.
    judge(run, board, ideal, 0, kivro_paced_ms(c));
    return run;
}

}  // namespace

RunFigures run_kivro(const BenchCase& c, const Programs& programs, KivroOutput output) {
    return run_kivro_as(c, programs, false, output);
}

RunFigures run_kivro_exe(const BenchCase& c, const Programs& programs, KivroOutput output) {
    return run_kivro_as(c, programs, true, output);
}

// The peer's line delay stands in for the line-feed and after-prompt
// pauses: it has no way to wait for the prompt. In Intel HEX mode the line
// feeds go out as they are (the loader skips them), each with the character
// delay, and the start command is typed before the peer starts.
RunFigures run_peer(const BenchCase& c, const Programs& programs) {
    RunFigures run;
    run.sender = "ascii-xfr";
    if (programs.peer.empty()) {
        run.failure = "not installed (Debian package minicom)";
        return run;
    }
    std::string folder = make_folder(c.folder, "peer");
    BoardSession board(board_setup(c, programs), folder);
    if (!board.ok()) {
        run.failure = "kivro-board did not start";
        return run;
    }
    AsciiPauses pauses = ascii_pauses(c.short_profile);
    double character_delay = c.ascii ? pauses.per_byte : 1;
    // Both pauses are folded into one delay per line.
    double line_delay = c.ascii ? pauses.after_line_feed + pauses.after_prompt : 0;
    std::vector<Step> script;
    add_peer_send(script, c.file_text, character_delay, line_delay, !c.ascii);
    IdealRun ideal = ideal_run(script, line_model(c, false));
    run.ideal_s = ideal.total_ms / 1000;

    int line = testing_support::open_raw_line(board.link(), static_cast<uint32_t>(c.baud));
    if (line < 0) {
        run.failure = "cannot open the pty";
        return run;
    }
    // Counts the bytes typed by hand below. They reach the board's log but are not in the script,
    // so judge leaves that many out.
    size_t typed = 0;
    if (!c.ascii) {
        write_byte(line, 'l');
        usleep(1000);
        write_byte(line, '\r');
        usleep(1000);
        typed = 2;
    }
    ChildIo io;
    // The peer talks to the board through its standard input and output, so both are the serial
    // line.
    io.in = line;
    io.out = line;
    io.err_path = folder + "/peer.err";
    io.cwd = c.file_dir;
    std::vector<std::string> argv = {programs.peer, "-s"};
    if (!c.ascii) argv.push_back("-n");
    for (const char* option : {"-c", "-l"}) {
        argv.push_back(option);
        // The delays are passed as whole milliseconds; a fraction would be cut off here but kept
        // in the ideal run.
        argv.push_back(std::to_string(static_cast<int>(option[1] == 'c' ? character_delay : line_delay)));
    }
    argv.push_back(c.file_name);
    ChildResult child = run_child(argv, io);
    close(line);
    run.ran = child.started;
    run.wall_s = child.wall_s;
    run.cpu_s = child.cpu_s;
    if (!child.started) run.failure = "could not start " + argv[0];
    else if (child.status != 0) run.failure = "exit status " + std::to_string(child.status);
    judge(run, board, ideal, typed, character_delay);
    return run;
}

RunFigures run_reference(const BenchCase& c, const Programs& programs) {
    RunFigures run;
    run.sender = "reference";
    std::string folder = make_folder(c.folder, "reference");
    BoardSession board(board_setup(c, programs), folder);
    // The link is opened only if the board started; both failures end up as -1 and share one
    // message.
    int line = board.ok() ? testing_support::open_raw_line(board.link(), static_cast<uint32_t>(c.baud)) : -1;
    if (line < 0) {
        run.failure = "kivro-board did not start or its pty did not open";
        return run;
    }
    double gap = kivro_paced_ms(c);
    // A 1.04 ms gap would give about 5760 bytes and is capped at 2000; a 50 ms gap would give 120
    // and is raised to 200.
    int count = reference_count(gap);
    std::vector<Step> script;
    for (int i = 0; i < count; ++i) {
        add_send(script, 'U');
        add_pause(script, gap);
    }
    IdealRun ideal = ideal_run(script, line_model(c, false));
    run.ideal_s = ideal.total_ms / 1000;
    run.ran = true;
    double cpu = own_cpu_s();
    double begin = monotonic_s();
    for (int i = 0; i < count; ++i) {
        // Each time is counted from begin, not from the previous byte, so one late write does not
        // push back the rest.
        sleep_until_s(begin + ideal.at_ms[static_cast<size_t>(i)] / 1000);
        write_byte(line, 'U');
    }
    // Waits out the pause after the last byte, which the ideal time also includes.
    sleep_until_s(begin + run.ideal_s);
    run.wall_s = monotonic_s() - begin;
    run.cpu_s = own_cpu_s() - cpu;
    close(line);
    judge(run, board, ideal, 0, gap);
    return run;
}

}  // namespace bench
