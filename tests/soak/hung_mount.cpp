/*
 * Mounts a FUSE file system with a single file and plays its server in a forked process, which can
 * be told to leave one process's requests unanswered. start() mounts, forks the server and only
 * then has the holder open the file, since that open needs answers. Requests pass from serve() to
 * answer() and back through reply(), while never_answer() reaches the server over the control
 * pipe. Killing the server breaks the connection, which release() and the destructor both use.
 */
#include "tests/soak/hung_mount.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace soak {

namespace {

const uint64_t kFileNode = 2;
const char kFileName[] = "held";

// The thread group of thread `tid`, from /proc: a request names the thread
// that made it.
pid_t process_of(pid_t tid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(tid));
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[2048];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return -1;
    text[n] = '\0';
    // The match is six characters long, so at + 6 is the tab before the number, which atoi skips:
    // "\nTgid:\t4711" gives 4711.
    const char* at = strstr(text, "\nTgid:");
    return at != nullptr ? static_cast<pid_t>(atoi(at + 6)) : -1;
}

// Header and body go out in one write, since the device takes each write as one whole reply.
// `error` is a positive errno, negated here as FUSE wants it, and the body must fit in 256 bytes.
void reply(int device, uint64_t unique, int error, const void* body, size_t size) {
    char out[sizeof(fuse_out_header) + 256];
    fuse_out_header header = {static_cast<uint32_t>(sizeof header + size), -error, unique};
    memcpy(out, &header, sizeof header);
    if (size > 0) memcpy(out + sizeof header, body, size);
    ssize_t n = write(device, out, header.len);
    (void)n;  // a request given up meanwhile (ENOENT) needs nothing more
}

fuse_attr attributes(uint64_t node) {
    fuse_attr attr = {};
    attr.ino = node;
    attr.mode = node == FUSE_ROOT_ID ? S_IFDIR | 0755 : S_IFREG | 0644;
    attr.nlink = node == FUSE_ROOT_ID ? 2 : 1;
    attr.blksize = 4096;
    return attr;
}

// Every answer valid for no time at all, so that each stat comes here.
void answer(int device, const fuse_in_header& in, const char* body) {
    switch (in.opcode) {
    case FUSE_INIT: {
        const fuse_init_in* asked = reinterpret_cast<const fuse_init_in*>(body);
        fuse_init_out out = {};
        out.major = FUSE_KERNEL_VERSION;
        // The smaller minor version is the one both sides know: asked for 31 with headers at 38,
        // it answers 31.
        out.minor = asked->minor < FUSE_KERNEL_MINOR_VERSION ? asked->minor : FUSE_KERNEL_MINOR_VERSION;
        out.max_readahead = asked->max_readahead;
        out.max_write = 4096;
        out.max_background = 1;
        out.congestion_threshold = 1;
        reply(device, in.unique, 0, &out, sizeof out);
        return;
    }
    case FUSE_LOOKUP: {
        if (in.nodeid != FUSE_ROOT_ID || strcmp(body, kFileName) != 0) {
            reply(device, in.unique, ENOENT, nullptr, 0);
            return;
        }
        fuse_entry_out out = {};
        out.nodeid = kFileNode;
        out.attr = attributes(kFileNode);
        reply(device, in.unique, 0, &out, sizeof out);
        return;
    }
    case FUSE_GETATTR: {
        fuse_attr_out out = {};
        out.attr = attributes(in.nodeid);
        reply(device, in.unique, 0, &out, sizeof out);
        return;
    }
    case FUSE_OPEN:
    case FUSE_OPENDIR: {
        fuse_open_out out = {};
        reply(device, in.unique, 0, &out, sizeof out);
        return;
    }
    case FUSE_FLUSH:
    case FUSE_RELEASE:
    case FUSE_RELEASEDIR: reply(device, in.unique, 0, nullptr, 0); return;
    case FUSE_FORGET:
    case FUSE_BATCH_FORGET:
    case FUSE_INTERRUPT: return;  // no answer wanted
    default: reply(device, in.unique, ENOSYS, nullptr, 0); return;
    }
}

// The server's whole life, in a process of its own: requests from `device`,
// whom not to answer from `control`.
[[noreturn]] void serve(int device, int control) {
    pid_t silent_for = -1;
    static char request[FUSE_MIN_READ_BUFFER + 65536];
    for (;;) {
        pollfd fds[2] = {{device, POLLIN, 0}, {control, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) _exit(1);
        // Control is looked at before the device, so a pid written ahead of a request already
        // counts when that request is read.
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            pid_t pid;
            if (read(control, &pid, sizeof pid) != sizeof pid) _exit(0);  // the soak is done with it
            silent_for = pid;
        }
        if (!(fds[0].revents & POLLIN)) continue;
        ssize_t n = read(device, request, sizeof request);
        if (n < 0 && (errno == EINTR || errno == ENOENT || errno == EAGAIN)) continue;
        if (n < static_cast<ssize_t>(sizeof(fuse_in_header))) _exit(0);  // unmounted
        fuse_in_header in;
        memcpy(&in, request, sizeof in);
        // The header carries a thread id, so it is mapped to its process first. Skipping the
        // answer is what keeps the caller waiting in the kernel. A lookup that fails gives -1,
        // which cannot equal silent_for here, and the request is answered.
        if (silent_for > 0 && process_of(static_cast<pid_t>(in.pid)) == silent_for) continue;
        answer(device, in, request + sizeof in);
    }
}

void end(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

}  // namespace

bool HungMount::start(const std::string& folder, std::string& why_not) {
    folder_ = folder;
    if (mkdir(folder.c_str(), 0755) != 0) {
        why_not = "cannot make " + folder;
        return false;
    }
    int device = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device < 0) {
        why_not = std::string("FUSE is not to be had here (/dev/fuse: ") + strerror(errno) + ")";
        return false;
    }
    // rootmode is read as octal, and 40000 is the S_IFDIR bit: the root is a directory.
    std::string options = "fd=" + std::to_string(device) + ",rootmode=40000,user_id=" + std::to_string(getuid()) +
                          ",group_id=" + std::to_string(getgid());
    if (mount("kivro-soak", folder.c_str(), "fuse.kivro-soak", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why_not = std::string("no FUSE mount here (") + strerror(errno) + ")";
        close(device);
        return false;
    }
    int control[2];
    if (pipe2(control, O_CLOEXEC) != 0) {
        why_not = std::string("no pipe for the file system's server (") + strerror(errno) + ")";
        close(device);
        return false;
    }
    pid_t parent = getpid();
    server_ = fork();
    if (server_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        close(control[1]);
        serve(device, control[0]);
    }
    // From here the server alone has the device open; the holder, forked later, must not inherit a
    // copy, or killing the server would not break the connection.
    close(device);
    close(control[0]);
    control_ = control[1];
    if (server_ < 0) {
        why_not = "the file system's server could not be started";
        return false;
    }

    bool held = holder_.start(folder + "/" + kFileName, O_RDONLY);
    if (!held) why_not = "the FUSE file could not be opened";
    return held;
}

void HungMount::never_answer(pid_t pid) {
    if (control_ < 0) return;
    ssize_t n = write(control_, &pid, sizeof pid);
    (void)n;
}

// The server's death closes the last descriptor of the device, upon which the kernel fails the
// waiting requests. server_ becomes -1, so the destructor's own end() then does nothing.
void HungMount::release() { end(server_); }

// The holder goes first, answered as it lets go; then the mount, which no
// process holds any longer.
HungMount::~HungMount() {
    holder_.end();
    // MNT_DETACH takes the mount out of the tree even if something still uses it. It has to come
    // before rmdir, which fails on a mount point.
    if (!folder_.empty()) umount2(folder_.c_str(), MNT_DETACH);
    if (control_ >= 0) close(control_);
    end(server_);
    if (!folder_.empty()) rmdir(folder_.c_str());
}

}  // namespace soak
