// Runs a program to its end and measures it: wall clock from just before
// the start to the moment it has been reaped, and the CPU time it used
// (user and system, from wait4).
#ifndef KIVRO_BENCH_CHILD_RUN_H
#define KIVRO_BENCH_CHILD_RUN_H

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

struct ChildIo {
    int in = -1;               // a descriptor for its standard input, or -1 for /dev/null
    int out = -1;              // for its standard output, or -1 for /dev/null
    std::string err_path;      // its standard error, or empty for /dev/null
    std::vector<std::string> env;  // NAME=VALUE added to ours, in place of ours of that name
    std::string cwd;               // where it runs, or empty for ours
};

struct ChildResult {
    bool started = false;
    int status = -1;           // exit status, or -1 when it did not exit normally
    double wall_s = 0;
    double cpu_s = 0;
};

ChildResult run_child(const std::vector<std::string>& argv, const ChildIo& io);

// The same in two steps, for children that run side by side: the start,
// and the reaping once it has ended (or to wait for its end), which
// measures it from `started_s` (monotonic_s() just before the start).
pid_t start_measured(const std::vector<std::string>& argv, const ChildIo& io);
ChildResult reap_measured(pid_t pid, double started_s);

double monotonic_s();

// User plus system time.
double cpu_seconds(const rusage& usage);
// Of every child this process has reaped so far, and theirs.
double reaped_children_cpu_s();

}  // namespace bench

#endif
