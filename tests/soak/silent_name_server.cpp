/*
 * Moves the calling process into namespaces where a UDP socket that nobody reads is its name
 * server, and tries this first in a forked child. Entering stops at the first step that fails and
 * leaves the earlier ones in place, so the process that tries must be one that can be thrown away.
 */
#include "tests/soak/silent_name_server.h"

#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/soak/download_files.h"

namespace soak {

namespace {

bool write_to(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
}

// A user that may not make the namespaces itself makes them inside a user
// namespace of its own, where it is root over them.
bool own_namespaces() {
    const int kinds = CLONE_NEWNS | CLONE_NEWNET;
    if (unshare(kinds) == 0) return true;
    // Read before the second unshare, as an unmapped user namespace would give the overflow id.
    // User 1000 then writes "0 1000 1": root inside, 1000 outside, one id.
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (errno != EPERM || unshare(kinds | CLONE_NEWUSER) != 0) return false;
    // Without privilege, gid_map can be written only after setgroups is denied.
    return write_to("/proc/self/setgroups", "deny") && write_to("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           write_to("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

bool loopback_up() {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request = {};
    strncpy(request.ifr_name, "lo", sizeof request.ifr_name - 1);
    // A new network namespace starts with lo down; its flags are read first so that IFF_UP is
    // added to them.
    bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ioctl(s, SIOCSIFFLAGS, &request) == 0;
    if (s >= 0) close(s);
    return up;
}

// Bound and never read: a query is taken and left unanswered.
bool silent_server() {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool bind_file(const std::string& source, const char* target) {
    return access(target, F_OK) != 0 || mount(source.c_str(), target, nullptr, MS_BIND, nullptr) == 0;
}

}  // namespace

bool enter_silent_name_service(const std::string& folder) {
    std::string resolver = folder + "/resolv.conf";
    std::string switches = folder + "/nsswitch.conf";
    // The mounts become private before the two binds, which could otherwise spread outside where /
    // is shared; lo must be up before the socket binds to 127.0.0.1.
    return write_text_file(resolver, "nameserver 127.0.0.1\n") && write_text_file(switches, "hosts: files dns\n") &&
           own_namespaces() && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 && loopback_up() &&
           silent_server() && bind_file(resolver, "/etc/resolv.conf") && bind_file(switches, "/etc/nsswitch.conf");
}

bool silent_name_service_possible(const std::string& folder, std::string& why_not) {
    // -1 is untried; the answer then holds for the whole process, whatever folder a later call
    // passes.
    static int known = -1;
    if (known < 0) {
        pid_t probe = fork();
        if (probe == 0) _exit(enter_silent_name_service(folder) ? 0 : 1);
        int status = 0;
        known = probe > 0 && waitpid(probe, &status, 0) == probe && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (!known) why_not = "no network and mount namespace of its own may be made here";
    return known == 1;
}

}  // namespace soak
