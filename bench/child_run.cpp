/*
 * Starts a child with its streams redirected and measures its wall clock and CPU time as it is
 * reaped. run_child joins the two steps: it takes the time, calls start_measured, and passes the
 * pid and that time to reap_measured. The start time must come from monotonic_s, since the wall
 * time is a difference on that clock.
 */
#include "bench/child_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "support/child_process.h"

namespace bench {

double monotonic_s() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double cpu_seconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double reaped_children_cpu_s() {
    rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    return cpu_seconds(usage);
}

pid_t start_measured(const std::vector<std::string>& argv, const ChildIo& io) {
    // If the file cannot be opened the child still starts, with its error output going to the null
    // stream.
    int err = ::open(io.err_path.empty() ? "/dev/null" : io.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                     0644);
    testing_support::ChildStart how;
    how.argv = argv;
    how.env = io.env;
    how.directory = io.cwd;
    how.in = io.in < 0 ? testing_support::kNullStream : io.in;
    how.out = io.out < 0 ? testing_support::kNullStream : io.out;
    how.err = err < 0 ? testing_support::kNullStream : err;
    pid_t pid = testing_support::start_child(how);
    if (err >= 0) close(err);
    return pid;
}

ChildResult run_child(const std::vector<std::string>& argv, const ChildIo& io) {
    double begin = monotonic_s();
    pid_t pid = start_measured(argv, io);
    if (pid < 0) return ChildResult();
    return reap_measured(pid, begin);
}

ChildResult reap_measured(pid_t pid, double started_s) {
    ChildResult result;
    result.started = true;
    int status = 0;
    rusage usage = {};
    // A signal can interrupt the wait, so EINTR tries again. Any other error returns started as
    // true, with status -1 and both times 0.
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) return result;
    }
    result.wall_s = monotonic_s() - started_s;
    result.cpu_s = cpu_seconds(usage);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace bench
