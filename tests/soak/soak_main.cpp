// kivro-soak: many runs of the program against kivro-board over
// pseudo-terminals (and terminal servers) in real time, each with a fault
// drawn from a seed, and a table of what happened. Every run must end with
// the exit status the program's table gives for its fault, leave the serial
// line and the terminal as they were, and leave no process or descriptor
// behind.
//
//   kivro-soak [--count N] [--seed S] [--first I] [--shard K/N]
//              [--budget SECONDS] [--fault NAME]... [--work DIR] [--verbose]
//
// Without --count each fault runs twice. Run I of seed S has the same plan
// whenever it is run: a failure prints the command that repeats it alone.
// --shard K/N takes every Nth run from the Kth (0 to N-1), so that N soaks
// side by side make the runs of one. A time budget that runs out before the
// runs are done fails the soak: fewer runs than asked for are no pass.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/soak/fault_plan.h"
#include "tests/soak/trial_run.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    int count = 0;  // 0: each fault twice
    uint64_t seed = 0;
    bool seed_given = false;
    int first = 0;
    int shard = 0;   // this soak takes the runs first + shard, + shards, ...
    int shards = 1;
    double budget_s = 0;  // 0: no limit
    std::vector<soak::Fault> faults;
    std::string work;  // empty: the system's temporary directory
    bool verbose = false;
    soak::Programs programs = {KIVRO_PROGRAM, KIVRO_SHORT_PROGRAM, KIVRO_BOARD_PROGRAM};
};

struct Tally {
    int runs = 0;
    int by_status[3] = {0, 0, 0};  // 0, 1, 255
    int other = 0;
    int failed = 0;
    int skipped = 0;
    std::string why_skipped;
    int slowest_end_ms = -1;  // after the signal or the server's fault, where the run must end at once
};

bool find_fault(const char* name, soak::Fault& fault) {
    for (const soak::FaultInfo& f : soak::fault_table())
        if (std::strcmp(f.name, name) == 0) {
            fault = f.fault;
            return true;
        }
    return false;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--verbose") { o.verbose = true; continue; }
        if (v == nullptr) return false;
        ++i;
        if (a == "--count") o.count = std::atoi(v);
        else if (a == "--seed") { o.seed = std::strtoull(v, nullptr, 0); o.seed_given = true; }
        else if (a == "--first") o.first = std::atoi(v);
        else if (a == "--shard") {
            if (std::sscanf(v, "%d/%d", &o.shard, &o.shards) != 2 || o.shards < 1 || o.shard < 0 ||
                o.shard >= o.shards)
                return false;
        }
        else if (a == "--budget") o.budget_s = std::atof(v);
        else if (a == "--work") o.work = v;
        else if (a == "--kivro") o.programs.kivro = v;
        else if (a == "--kivro-short") o.programs.kivro_short = v;
        else if (a == "--board") o.programs.board = v;
        else if (a == "--fault") {
            soak::Fault f;
            if (!find_fault(v, f)) return false;
            o.faults.push_back(f);
        } else return false;
    }
    return o.count >= 0;
}

// Spreads the seed and the run's number over all 64 bits.
uint64_t run_seed(uint64_t seed, int index) {
    uint64_t z = seed + 0x9E3779B97F4A7C15ull * uint64_t(index + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::string describe(const soak::TrialPlan& p) {
    char text[200];
    std::snprintf(text, sizeof text, "%s, %s, port %d, %d %s, stop %d, chatter %d, slow %d ms, act at %d ms",
                  soak::fault_name(p.fault), p.ascii ? "BASIC" : "HEX", p.port, p.units, p.ascii ? "lines" : "records",
                  p.stop_after, p.chatter, p.slow_ms, p.act_after_ms);
    return text;
}

void print_failure(const Options& o, int index, const soak::TrialPlan& plan, const soak::TrialResult& r) {
    std::printf("\nFAILED run %d: %s\n", index, describe(plan).c_str());
    std::printf("  repeat: kivro-soak --seed %llu --first %d --count 1\n", (unsigned long long)o.seed, index);
    std::printf("  ran:    %s\n", r.command.c_str());
    for (const std::string& p : r.problems) std::printf("  - %s\n", p.c_str());
    std::string tail = r.output.size() > 800 ? r.output.substr(r.output.size() - 800) : r.output;
    std::printf("  output (last %zu bytes):\n%s\n", tail.size(), tail.c_str());
}

// With, for the faults after which a run must end at once (a wait that
// something held up, a line a server ended), the slowest end after the
// signal or the server's fault; and why a fault was skipped.
void print_table(const std::map<soak::Fault, Tally>& tallies) {
    std::printf("\n%-36s %5s %8s %8s %10s %6s %7s %8s %12s\n", "fault", "runs", "status 0", "status 1", "status 255",
                "other", "failed", "skipped", "slowest end");
    for (const soak::FaultInfo& f : soak::fault_table()) {
        auto it = tallies.find(f.fault);
        if (it == tallies.end()) continue;
        const Tally& t = it->second;
        std::string slowest = t.slowest_end_ms >= 0 ? std::to_string(t.slowest_end_ms) + " ms" : "";
        std::printf("%-36s %5d %8d %8d %10d %6d %7d %8d %12s\n", f.name, t.runs, t.by_status[0], t.by_status[1],
                    t.by_status[2], t.other, t.failed, t.skipped, slowest.c_str());
    }
    for (const soak::FaultInfo& f : soak::fault_table()) {
        auto it = tallies.find(f.fault);
        if (it != tallies.end() && it->second.skipped > 0)
            std::printf("skipped \"%s\": %s\n", f.name, it->second.why_skipped.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: kivro-soak [--count N] [--seed S] [--first I] [--shard K/N] [--budget SECONDS] "
                             "[--fault NAME]... [--work DIR] [--verbose] [--kivro P] [--kivro-short P] [--board P]\n");
        return 2;
    }
    if (!o.seed_given) o.seed = uint64_t(std::chrono::system_clock::now().time_since_epoch().count()) ^ uint64_t(getpid());
    std::vector<soak::Fault> faults = o.faults.empty() ? soak::all_faults() : o.faults;
    if (o.count == 0) o.count = 2 * int(faults.size());
    std::printf("kivro-soak: %d runs from %d, shard %d of %d, seed %llu\n", o.count, o.first, o.shard, o.shards,
                (unsigned long long)o.seed);
    std::fflush(stdout);

    // Each run works in its own folder under this one; a failed run's folder
    // is kept for a look.
    std::error_code no_temp;
    std::string root = !o.work.empty() ? o.work : std::filesystem::temp_directory_path(no_temp).string();
    std::string work = root + "/kivro-soak-" + std::to_string(getpid());
    if (mkdir(work.c_str(), 0755) != 0) {
        std::fprintf(stderr, "kivro-soak: cannot make %s\n", work.c_str());
        return 2;
    }

    std::map<soak::Fault, Tally> tallies;
    int passed = 0;
    int failed = 0;
    bool out_of_time = false;
    auto start = Clock::now();
    for (int index = o.first + o.shard; index < o.first + o.count; index += o.shards) {
        double spent = std::chrono::duration<double>(Clock::now() - start).count();
        if (o.budget_s > 0 && spent > o.budget_s) {
            std::printf("\nFAILED: the time budget of %.0f s was spent after %d of %d runs\n", o.budget_s,
                        passed + failed, (o.count - o.shard + o.shards - 1) / o.shards);
            out_of_time = true;
            break;
        }
        soak::Fault fault = faults[size_t(index) % faults.size()];
        soak::TrialPlan plan = soak::draw_plan(run_seed(o.seed, index), fault);
        soak::TrialResult r = soak::run_trial(o.programs, plan, work);
        Tally& t = tallies[fault];
        ++t.runs;
        if (soak::expectation_for(plan).ends_within_ms > 0 && r.ended_after_ms > t.slowest_end_ms)
            t.slowest_end_ms = r.ended_after_ms;
        if (!r.skipped.empty()) {
            ++t.skipped;
            t.why_skipped = r.skipped;
        } else if (r.status == 0) ++t.by_status[0];
        else if (r.status == 1) ++t.by_status[1];
        else if (r.status == 255) ++t.by_status[2];
        else ++t.other;
        bool ok = r.problems.empty();
        if (ok) ++passed;
        else {
            ++failed;
            ++t.failed;
            print_failure(o, index, plan, r);
        }
        if (o.verbose)
            std::printf("run %d: %s: status %d, %d echoed%s\n", index, describe(plan).c_str(), r.status, r.echoed,
                        ok ? "" : " FAILED");
        std::fflush(stdout);
    }
    rmdir(work.c_str());  // only when no failed run's folder is in it
    print_table(tallies);
    double spent = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("\n%.1f s, seed %llu\n", spent, (unsigned long long)o.seed);
    std::printf("soak: %d passed, %d failed%s\n", passed, failed, out_of_time ? ", out of time" : "");
    return failed == 0 && !out_of_time ? 0 : 1;
}
