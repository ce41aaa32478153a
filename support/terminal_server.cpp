#include "support/terminal_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "support/run_program.h"

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;

// `program` with `args`, its standard output and error to `log`; it dies
// with us.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, const std::string& log) {
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return -1;
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out);
    return pid;
}

void end(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
}

// Reaps it when it has ended.
bool running(pid_t& pid) {
    if (pid <= 0) return false;
    if (waitpid(pid, nullptr, WNOHANG) == 0) return true;
    pid = -1;
    return false;
}

// Looks until `ready` holds, or the child has ended, or the time is up.
bool wait_for(pid_t& child, milliseconds patience, const std::function<bool()>& ready) {
    auto deadline = Clock::now() + patience;
    while (!ready()) {
        if (!running(child) || Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
}

// The inodes of the process's sockets, from its descriptors.
std::set<std::string> socket_inodes(pid_t pid) {
    std::set<std::string> inodes;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return inodes;
    while (dirent* e = readdir(d)) {
        char target[128];
        ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        std::string link(target, static_cast<size_t>(n));
        if (link.compare(0, 8, "socket:[") == 0) inodes.insert(link.substr(8, link.size() - 9));
    }
    closedir(d);
    return inodes;
}

// The port of a socket of `pid` that listens on TCP, or 0: the kernel's
// table of sockets names each by inode.
uint16_t listening_port(pid_t pid) {
    std::set<std::string> inodes = socket_inodes(pid);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            const std::string kListen = "0A";
            if (state != kListen || inodes.count(inode) == 0) continue;
            size_t colon = local.rfind(':');
            if (colon != std::string::npos) return static_cast<uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16));
        }
    }
    return 0;
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string TerminalServer::missing_programs() {
    std::string missing;
    for (const char* program : {"ser2net", "socat"})
        if (find_on_path(program).empty()) missing += missing.empty() ? program : std::string(" and ") + program;
    return missing;
}

TerminalServer::TerminalServer(Accepter accepter, const std::string& dir, milliseconds patience)
    : accepter_(accepter) {
    std::string missing = missing_programs();
    if (!missing.empty()) {
        failure_ = missing + " not installed";
        return;
    }
    if (start_pty_pair(dir, patience)) start_server(dir, patience);
}

TerminalServer::~TerminalServer() {
    end(server_);
    end(socat_);
}

bool TerminalServer::start_pty_pair(const std::string& dir, milliseconds patience) {
    server_device_ = dir + "/server-line";
    board_device_ = dir + "/board-line";
    socat_ = spawn(find_on_path("socat"),
                   {"pty,raw,echo=0,link=" + server_device_, "pty,raw,echo=0,link=" + board_device_},
                   dir + "/socat.log");
    if (wait_for(socat_, patience, [this] { return exists(server_device_) && exists(board_device_); })) return true;
    failure_ = "socat made no pty pair: " + read_file(dir + "/socat.log");
    return false;
}

// Port 0: the kernel picks a free port, and the server's own socket says
// which.
bool TerminalServer::start_server(const std::string& dir, milliseconds patience) {
    std::string config = dir + "/ser2net.yaml";
    std::ofstream(config) << "connection: &line\n"
                          << "    accepter: " << (accepter_ == Accepter::rfc2217 ? "telnet(rfc2217)," : "")
                          << "tcp,127.0.0.1,0\n"
                          << "    connector: serialdev," << server_device_ << ",9600n81,local\n";
    server_ = spawn(find_on_path("ser2net"), {"-n", "-d", "-u", "-c", config}, dir + "/ser2net.log");
    if (wait_for(server_, patience, [this] { return (port_ = listening_port(server_)) != 0; })) return true;
    failure_ = "ser2net does not listen: " + read_file(dir + "/ser2net.log");
    return false;
}

std::string TerminalServer::line() const {
    return std::string(accepter_ == Accepter::rfc2217 ? "rfc2217:" : "tcp:") + "127.0.0.1:" + std::to_string(port_);
}

void TerminalServer::kill_server() { end(server_); }

}  // namespace testing_support
