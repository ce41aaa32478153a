/*
 * Builds a chain of real processes for a test: one socat per port makes a pty pair, then a single
 * ser2net serves one end of each pair on a loopback TCP port. The pairs must exist first, because
 * the server's configuration names their devices. Each start is followed by polling for an outside
 * sign of readiness, the device links for socat and the kernel's socket tables for ser2net. The
 * first step that fails leaves its reason in failure_, and the later steps are not tried.
 */
#include "support/terminal_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
    // The condition is tested before the child and the clock, so one that already holds succeeds
    // even with no patience left. A child that ended fails the wait at once.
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
        // The links "." and ".." are directories, so readlink fails on them and they are skipped.
        // It writes no terminating NUL, hence the length given to the string.
        ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        std::string link(target, static_cast<size_t>(n));
        // In "socket:[12345]", 14 characters long, the prefix takes 8 and the bracket 1, which
        // leaves the 5 digits of the inode.
        if (link.compare(0, 8, "socket:[") == 0) inodes.insert(link.substr(8, link.size() - 9));
    }
    closedir(d);
    return inodes;
}

// The ports of the sockets of `pid` that listen on TCP: the kernel's table
// of sockets names each by inode.
std::set<uint16_t> listening_ports(pid_t pid) {
    std::set<uint16_t> ports;
    std::set<std::string> inodes = socket_inodes(pid);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            // Each pair joined by a colon, such as the two queue sizes, reads as one field, which
            // makes the inode the tenth.
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            const std::string kListen = "0A";
            if (state != kListen || inodes.count(inode) == 0) continue;
            // Address and port are in hex: "0100007F:1F90" gives port 0x1F90, which is 8080.
            size_t colon = local.rfind(':');
            if (colon != std::string::npos)
                ports.insert(static_cast<uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16)));
        }
    }
    return ports;
}

// `count` loopback ports that are free now, told apart by holding them all
// at once; the server is given them, so that each port's pty pair is
// known, and its listening on every one of them shows none was taken in
// between.
std::vector<uint16_t> free_loopback_ports(int count) {
    std::vector<uint16_t> ports;
    std::vector<int> held;
    for (int i = 0; i < count; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) break;
        held.push_back(fd);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            break;
        ports.push_back(ntohs(address.sin_port));
    }
    // Closed only after the last bind: a port released earlier could be handed out again within
    // the same loop.
    for (int fd : held) close(fd);
    // All or nothing: a short list comes back empty, which the caller takes as failure.
    if (static_cast<int>(ports.size()) != count) ports.clear();
    return ports;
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

// The list of ports gets its full size here and keeps it. The first port's files have no suffix,
// the second's end in "-1".
TerminalServer::TerminalServer(Accepter accepter, const std::string& dir, int ports, milliseconds patience)
    : accepter_(accepter), ports_(static_cast<size_t>(ports)) {
    std::string missing = missing_programs();
    if (!missing.empty()) {
        failure_ = missing + " not installed";
        return;
    }
    for (size_t i = 0; i < ports_.size(); ++i) {
        std::string suffix = i == 0 ? "" : "-" + std::to_string(i);
        ports_[i].server_device = dir + "/server-line" + suffix;
        ports_[i].board_device = dir + "/board-line" + suffix;
        if (!start_pty_pair(ports_[i], dir + "/socat" + suffix + ".log", patience)) return;
    }
    start_server(dir, patience);
}

TerminalServer::~TerminalServer() {
    server_.kill_now();
    // A constructor that gave up early leaves later ports without a process, hence the null check.
    for (Port& port : ports_)
        if (port.socat) port.socat->kill_now();
}

bool TerminalServer::start_pty_pair(Port& port, const std::string& log, milliseconds patience) {
    port.socat = std::make_unique<ChildProcess>();
    bool started = port.socat->start({find_on_path("socat"), "pty,raw,echo=0,link=" + port.server_device,
                                      "pty,raw,echo=0,link=" + port.board_device},
                                     {}, log);
    // The check follows the links, so a link left over from a pty that is gone does not count as
    // ready.
    if (started && wait_for(*port.socat, patience,
                            [&port] { return exists(port.server_device) && exists(port.board_device); }))
        return true;
    failure_ = "socat made no pty pair: " + read_file(log);
    return false;
}

bool TerminalServer::start_server(const std::string& dir, milliseconds patience) {
    std::vector<uint16_t> numbers = free_loopback_ports(ports());
    if (numbers.empty()) {
        failure_ = "no free loopback ports for ser2net";
        return false;
    }
    std::string config = dir + "/ser2net.yaml";
    std::ofstream yaml(config);
    for (size_t i = 0; i < ports_.size(); ++i) {
        ports_[i].number = numbers[i];
        yaml << "connection: &line" << i << "\n"
             << "    accepter: " << (accepter_ == Accepter::rfc2217 ? "telnet(rfc2217)," : "") << "tcp,127.0.0.1,"
             << numbers[i] << "\n"
             << "    connector: serialdev," << ports_[i].server_device << ",9600n81,local\n";
    }
    // Flushes the configuration to disk before the server is started to read it.
    yaml.close();
    std::set<uint16_t> wanted(numbers.begin(), numbers.end());
    // With -n the server stays in the foreground, so server_.pid() remains the process whose
    // sockets are looked up below.
    bool started = server_.start({find_on_path("ser2net"), "-n", "-d", "-u", "-c", config}, {}, dir + "/ser2net.log");
    auto listening = [&] {
        std::set<uint16_t> found = listening_ports(server_.pid());
        // std::includes needs both ranges sorted, which the sets ensure. Further listening ports
        // do no harm; a missing one keeps the wait going.
        return std::includes(found.begin(), found.end(), wanted.begin(), wanted.end());
    };
    if (started && wait_for(server_, patience, listening)) return true;
    failure_ = "ser2net does not listen on every port: " + read_file(dir + "/ser2net.log");
    return false;
}

std::string TerminalServer::line(int i) const {
    return std::string(accepter_ == Accepter::rfc2217 ? "rfc2217:" : "tcp:") + "127.0.0.1:" +
           std::to_string(ports_[static_cast<size_t>(i)].number);
}

// The socat processes keep running, so the pty pairs and the boards' devices outlast the server.
void TerminalServer::kill_server() { server_.kill_now(); }

}  // namespace testing_support
