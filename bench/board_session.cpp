#include "bench/board_session.h"

#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "bench/child_run.h"

namespace bench {

namespace {

const double kPatienceS = 10;
// Above ordinary work, far below the kernel's own real-time threads.
const int kBoardPriority = 10;

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void pause_ms(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

// "sec.nnnnnnnnn HH name", one a line.
bool read_log(const std::string& path, std::vector<Arrival>& arrivals) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return false;
    unsigned long long sec = 0, nsec = 0;
    unsigned byte = 0;
    char name[16];
    while (std::fscanf(f, "%llu.%9llu %x %15s", &sec, &nsec, &byte, name) == 4)
        arrivals.push_back({static_cast<uint8_t>(byte), static_cast<double>(sec) * 1e3 + static_cast<double>(nsec) / 1e6});
    std::fclose(f);
    return true;
}

}  // namespace

BoardSession::BoardSession(const BoardSetup& setup, const std::string& folder)
    : link_(folder + "/line"), log_(folder + "/board.log") {
    std::string ready = folder + "/board.ready";
    unlink(ready.c_str());
    std::vector<std::string> argv = {setup.program, "--pty", "--link", link_, "--once", "--log", log_,
                                     "--ready-file", ready, "--baud", std::to_string(setup.baud)};
    if (setup.basic) argv.push_back("--basic");
    if (!setup.slow.empty()) {
        argv.push_back("--slow");
        argv.push_back(setup.slow);
    }
    ChildIo io;
    io.err_path = folder + "/board.err";
    pid_ = start_child(argv, io);
    if (pid_ < 0) return;
    sched_param priority = {};
    priority.sched_priority = kBoardPriority;
    realtime_ = sched_setscheduler(pid_, SCHED_FIFO, &priority) == 0;
    double give_up = monotonic_s() + kPatienceS;
    while (!exists(ready) && monotonic_s() < give_up) pause_ms(1);
    ready_ = exists(ready);
}

BoardSession::~BoardSession() {
    if (pid_ < 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

bool BoardSession::finish(std::vector<Arrival>& arrivals) {
    if (pid_ < 0) return false;
    double give_up = monotonic_s() + kPatienceS;
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid_, &status, WNOHANG)) == 0 && monotonic_s() < give_up) pause_ms(2);
    if (done != pid_) return false;  // the destructor stops it
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && read_log(log_, arrivals);
}

}  // namespace bench
