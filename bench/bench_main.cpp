// kivro-bench: real downloads over ptys to kivro-board, by kivro and by a
// peer that sends the same file with the same pauses; prints how close each
// comes to the ideal time, what it costs, and how even its gaps are.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_case.h"
#include "bench/dosbox_runs.h"
#include "bench/many_runs.h"
#include "bench/many_table.h"
#include "bench/result_table.h"
#include "support/run_program.h"
#include "support/workload.h"

namespace {

const char kUsage[] =
    "Usage: kivro-bench --kivro PATH --kivro-short PATH --board PATH [--peer PATH]\n"
    "                   [--kivro-exe PATH] [--work DIR] [--quick] [--only TEXT]\n"
    "                   [--dosbox --dos-kivro PATH --dos-kivro-short PATH --dos-wait PATH]\n"
    "                   [--many N[,N...]] [--many-ser2net N[,N...]]\n"
    "  --peer PATH   the peer sender (default: ascii-xfr on PATH, if any)\n"
    "  --kivro-exe PATH  kivro.exe, for rows under Wine (Intel HEX 9600, ASCII standard)\n"
    "  --work DIR    where the files and logs of the runs go (default: ./bench-runs)\n"
    "  --quick       a small file per case, for a first look (not the figures to quote)\n"
    "  --only TEXT   only the cases whose name contains TEXT\n"
    "  --dosbox      a row per case for KIVRO.COM or KIVROS.COM in DOSBox (dosbox on PATH),\n"
    "                from --dos-kivro and --dos-kivro-short, with WAITMS.COM from --dos-wait\n"
    "  --many N,...  in place of the cases: a row per N, N Intel HEX downloads side by side,\n"
    "                each to a board of its own on a pty of its own\n"
    "  --many-ser2net N,...  the same through one ser2net, a port per download\n"
    "Exit status: 0 when every run went through (goals met or not), 1 when one failed, 2 on a bad\n"
    "command line.\n";

// The side-by-side runs' image: 2 KB of data.
const int kManyRecords = 128;

struct Options {
    bench::Programs programs;
    std::string work = "bench-runs";
    bool quick = false;
    bool dosbox = false;
    std::string only;
    std::vector<int> many, many_server;  // side-by-side counts
};

// "1,64,200": whole numbers above 0, one or more.
bool parse_counts(const std::string& text, std::vector<int>& counts) {
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(at, end - at);
        char* rest = nullptr;
        long n = std::strtol(item.c_str(), &rest, 10);
        if (item.empty() || *rest != '\0' || n <= 0 || n > 100000) return false;
        counts.push_back(static_cast<int>(n));
        at = end + 1;
    }
    return !counts.empty();
}

// Other work on the machine shows in the figures: said with them.
std::string load_average() {
    char text[64] = "unknown";
    FILE* f = std::fopen("/proc/loadavg", "r");
    if (f != nullptr) {
        if (std::fscanf(f, "%63[^/]", text) != 1) std::strcpy(text, "unknown");
        std::fclose(f);
    }
    std::string s = text;
    size_t end = s.rfind(' ');  // drops the running/total field's start
    return end == std::string::npos ? s : s.substr(0, end);
}

bool parse(int argc, char** argv, Options& o) {
    bool peer_given = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        bool ok = true;
        if (a == "--kivro") ok = value(o.programs.kivro);
        else if (a == "--kivro-short") ok = value(o.programs.kivro_short);
        else if (a == "--board") ok = value(o.programs.board);
        else if (a == "--peer") ok = peer_given = value(o.programs.peer);
        else if (a == "--kivro-exe") ok = value(o.programs.kivro_exe);
        else if (a == "--work") ok = value(o.work);
        else if (a == "--only") ok = value(o.only);
        else if (a == "--quick") o.quick = true;
        else if (a == "--dosbox") o.dosbox = true;
        else if (a == "--dos-kivro") ok = value(o.programs.dos_kivro);
        else if (a == "--dos-kivro-short") ok = value(o.programs.dos_kivro_short);
        else if (a == "--dos-wait") ok = value(o.programs.dos_wait);
        else if (a == "--many" || a == "--many-ser2net") {
            std::string counts;
            ok = value(counts) && parse_counts(counts, a == "--many" ? o.many : o.many_server);
        } else ok = false;
        if (!ok) return false;
    }
    if (o.dosbox && (o.programs.dos_kivro.empty() || o.programs.dos_kivro_short.empty() || o.programs.dos_wait.empty()))
        return false;
    if (!peer_given) o.programs.peer = testing_support::find_on_path("ascii-xfr");
    // The senders run in the work folder.
    for (std::string* p : {&o.programs.kivro, &o.programs.kivro_short, &o.programs.board, &o.programs.peer,
                           &o.programs.kivro_exe, &o.programs.dos_kivro, &o.programs.dos_kivro_short,
                           &o.programs.dos_wait}) {
        char* full = p->empty() ? nullptr : realpath(p->c_str(), nullptr);
        if (full != nullptr) *p = full;
        std::free(full);
    }
    return !o.programs.kivro.empty() && !o.programs.kivro_short.empty() && !o.programs.board.empty();
}

std::vector<bench::BenchCase> make_cases(const Options& o) {
    int records = o.quick ? 64 : 1024;
    int lines = o.quick ? 6 : 60;
    std::string hex = testing_support::hex_image(records);
    std::string basic = testing_support::basic_program(lines);
    testing_support::write_text_file(o.work + "/image.hex", hex);
    testing_support::write_text_file(o.work + "/program.bas", basic);

    std::vector<bench::BenchCase> cases;
    auto add = [&](const char* id, const char* name, bool ascii, bool short_profile, int baud, double slow_ms,
                   double latency_ms = 0, bool terminal_server = false) {
        bench::BenchCase c;
        c.terminal_server = terminal_server;
        c.name = name;
        c.ascii = ascii;
        c.short_profile = short_profile;
        c.baud = baud;
        c.slow_ms = slow_ms;
        c.line_latency_ms = latency_ms;
        c.file_dir = o.work;
        c.file_name = ascii ? "program.bas" : "image.hex";
        c.file_text = ascii ? basic : hex;
        c.folder = o.work + "/" + id;
        if (o.only.empty() || c.name.find(o.only) != std::string::npos) cases.push_back(c);
    };
    // A board that answers slowly by 20 ms needs a rate whose handshake
    // wait (six characters) covers its answer: 1200 baud.
    add("hex-9600", "hex 9600", false, false, 9600, 0);
    // Behind a USB adapter's default latency timer: the handshakes wait for
    // the held answers; the transfer itself is sent blind.
    add("hex-9600-latency", "hex 9600 16ms latency", false, false, 9600, 0, 16);
    add("hex-9600-ser2net", "hex 9600 ser2net", false, false, 9600, 0, 0, true);
    add("hex-2400", "hex 2400", false, false, 2400, 0);
    add("ascii-standard", "ascii std 9600", true, false, 9600, 0);
    add("ascii-short", "ascii short 9600", true, true, 9600, 0);
    add("ascii-standard-slow", "ascii std 1200 slow", true, false, 1200, 20);
    add("ascii-short-slow", "ascii short 1200 slow", true, true, 1200, 20);
    return cases;
}

// The side-by-side runs' download: a 2 KB image at 9600 baud, a few
// seconds alone.
bench::BenchCase many_case(const Options& o) {
    bench::BenchCase c;
    c.name = "hex 9600";
    c.file_dir = o.work;
    c.file_name = "image-2k.hex";
    c.file_text = testing_support::hex_image(kManyRecords);
    c.folder = o.work + "/many";
    testing_support::write_text_file(o.work + "/" + c.file_name, c.file_text);
    mkdir(c.folder.c_str(), 0755);
    return c;
}

int many_mode(const Options& o) {
    std::string limits = bench::prepare_limits();
    bench::BenchCase c = many_case(o);
    std::printf("kivro-bench: Intel HEX image of %d records of 16 bytes (%zu bytes) at 9600 baud, downloads side\n"
                "by side; load average at start: %s\nruns in %s\n\n",
                kManyRecords, c.file_text.size(), load_average().c_str(), c.folder.c_str());
    bench::print_many_head(stdout);
    std::fflush(stdout);
    bool all_ran = true;
    bool boards_realtime = true;
    for (bool through_server : {false, true}) {
        const std::vector<int>& counts = through_server ? o.many_server : o.many;
        if (counts.empty()) continue;
        double alone = bench::alone_s(c, o.programs, through_server);
        for (int count : counts) {
            std::string before = load_average();
            bench::ManyFigures m = bench::run_many(c, o.programs, count, through_server);
            bench::print_many_row(stdout, m, alone, before, load_average());
            std::fflush(stdout);
            all_ran = all_ran && m.failure.empty() && m.succeeded == m.runs;
            boards_realtime = boards_realtime && m.boards_realtime;
        }
    }
    bench::print_many_notes(stdout, limits, boards_realtime);
    return all_ran ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    mkdir(o.work.c_str(), 0755);
    if (!o.many.empty() || !o.many_server.empty()) return many_mode(o);
    std::vector<bench::BenchCase> cases = make_cases(o);
    std::printf("kivro-bench%s: Intel HEX image of %d records of 16 bytes, BASIC program of %d lines\n",
                o.quick ? " --quick" : "", o.quick ? 64 : 1024, o.quick ? 6 : 60);
    std::printf("slow board: --slow 20ms; peer: %s; load average at start: %s\nruns in %s\n\n",
                o.programs.peer.empty() ? "none (install Debian's minicom for ascii-xfr)" : o.programs.peer.c_str(),
                load_average().c_str(), o.work.c_str());
    bench::print_table_head(stdout);
    std::fflush(stdout);
    bool all_ran = true;
    bool board_realtime = true;
    for (const bench::BenchCase& c : cases) {
        // A line's latency changes only the board's answers, which the peer
        // and the reference writer do not wait for, and they write to a pty,
        // not through a terminal server: kivro's row alone, to a file, for
        // both. Elsewhere kivro runs to a file and to a terminal, with its
        // progress line off and on.
        using bench::KivroOutput;
        bool plain = c.line_latency_ms <= 0 && !c.terminal_server;
        std::vector<bench::RunFigures> runs = {bench::run_kivro(c, o.programs, KivroOutput::file)};
        size_t kivro_rows = 1;
        if (plain) {
            runs.push_back(bench::run_kivro(c, o.programs, KivroOutput::terminal));
            runs.push_back(bench::run_kivro(c, o.programs, KivroOutput::progress_line));
            kivro_rows = runs.size();
            runs.push_back(bench::run_peer(c, o.programs));
            runs.push_back(bench::run_reference(c, o.programs));
        }
        // The peer's own failures (not installed, say) are shown, not counted.
        for (size_t i = 0; i < runs.size(); ++i) {
            bool ran = bench::print_row(stdout, c.name, runs[i], i < kivro_rows);
            if (i < kivro_rows) all_ran = ran && all_ran;
            if (runs[i].ran) board_realtime = board_realtime && runs[i].board_realtime;
        }
        // Wine's timers and its serial waits are not Windows': these rows
        // show the build works in time, not what Windows would give.
        bool plain_line = c.slow_ms == 0 && c.line_latency_ms == 0 && !c.terminal_server;
        if (!o.programs.kivro_exe.empty() && plain_line && !c.short_profile && (c.ascii || c.baud == 9600)) {
            for (KivroOutput output : {KivroOutput::file, KivroOutput::terminal, KivroOutput::progress_line}) {
                bench::RunFigures exe = bench::run_kivro_exe(c, o.programs, output);
                all_ran = bench::print_row(stdout, c.name, exe, false) && all_ran;
            }
        }
        // DOSBox's serial port has no adapter or terminal server in the way.
        if (o.dosbox && plain)
            all_ran = bench::print_row(stdout, c.name, bench::run_in_dosbox(c, o.programs), false) && all_ran;
        std::fflush(stdout);
    }
    bench::print_table_notes(stdout, board_realtime);
    if (!o.programs.kivro_exe.empty())
        std::printf("kivro.exe: the Windows program under Wine, COM1 mapped to the pty; its cpu includes the\n"
                    "  wineserver's. Wine's timers and serial waits are not Windows': a first look only.\n");
    if (o.dosbox) bench::print_dosbox_notes(stdout);
    return all_ran ? 0 : 1;
}
