#include "support/terminal_server.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Looks until `ready` holds, or the child has ended, or the time is up.
bool wait_for(ChildProcess& child, milliseconds patience, const std::function<bool()>& ready) {
    auto deadline = Clock::now() + patience;
    while (!ready()) {
        if (!child.running() || Clock::now() >= deadline) return false;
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
    server_.kill_now();
    socat_.kill_now();
}

bool TerminalServer::start_pty_pair(const std::string& dir, milliseconds patience) {
    server_device_ = dir + "/server-line";
    board_device_ = dir + "/board-line";
    bool started = socat_.start(
        {find_on_path("socat"), "pty,raw,echo=0,link=" + server_device_, "pty,raw,echo=0,link=" + board_device_}, {},
        dir + "/socat.log");
    if (started && wait_for(socat_, patience, [this] { return exists(server_device_) && exists(board_device_); })) return true;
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
    bool started = server_.start({find_on_path("ser2net"), "-n", "-d", "-u", "-c", config}, {}, dir + "/ser2net.log");
    if (started && wait_for(server_, patience, [this] { return (port_ = listening_port(server_.pid())) != 0; }))
        return true;
    failure_ = "ser2net does not listen: " + read_file(dir + "/ser2net.log");
    return false;
}

std::string TerminalServer::line() const {
    return std::string(accepter_ == Accepter::rfc2217 ? "rfc2217:" : "tcp:") + "127.0.0.1:" + std::to_string(port_);
}

void TerminalServer::kill_server() { server_.kill_now(); }

}  // namespace testing_support
