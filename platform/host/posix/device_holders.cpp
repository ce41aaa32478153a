#include "platform/host/posix/device_holders.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/host/runtime/process.h"

namespace host {

namespace {

// Link texts longer than this are no device's path; a longer one under
// /dev/ is still stat'ed whole through the link itself.
const size_t kMostLinkText = 256;
const size_t kDirectoryBlock = 16384;

// Files under /dev/ that are never the tty we look for: nodes whose
// numbers the kernel fixes (none a serial line), and the pty master.
const char* const kNeverTheLine[] = {"/dev/null",    "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom",
                                     "/dev/kmsg",    "/dev/tty",  "/dev/console", "/dev/ptmx", "/dev/pts/ptmx"};
// Folders under /dev/ that hold files, not devices.
const char* const kNoDevicesUnder[] = {"/dev/shm/", "/dev/mqueue/", "/dev/hugepages/"};

bool starts_with(const char* text, size_t length, const char* prefix) {
    size_t n = strlen(prefix);
    return length >= n && memcmp(text, prefix, n) == 0;
}

// A directory entry as getdents64 gives it.
struct LinuxDirent {
    uint64_t inode;
    int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

// The entries of `dir` through getdents64, without the C library's DIR and
// its allocation: `each` is called with every name that is a number, and
// may stop the walk by returning false.
template <typename Each>
bool each_number(int dir, const Each& each) {
    alignas(LinuxDirent) char block[kDirectoryBlock];
    for (;;) {
        long n = syscall(SYS_getdents64, dir, block, sizeof block);
        if (n <= 0) return true;
        for (long at = 0; at < n;) {
            const LinuxDirent* entry = reinterpret_cast<const LinuxDirent*>(block + at);
            at += entry->length;
            if (entry->name[0] < '0' || entry->name[0] > '9') continue;
            if (!each(entry->name)) return false;
        }
    }
}

class Scan {
public:
    explicit Scan(const HeldDevice& device) : device_(device) {
        const std::string& path = device.path;
        pts_ = path.compare(0, 9, "/dev/pts/") == 0;
        if (pts_) pts_index_ = atoi(path.c_str() + 9);
    }

    // Whether the open file `name` in the fd folder `fds` is the device.
    bool is_device(int fds, const char* name) const {
        char text[kMostLinkText];
        ssize_t n = readlinkat(fds, name, text, sizeof text);
        if (n <= 0 || text[0] != '/') return false;  // a socket, a pipe, an anonymous inode
        size_t length = static_cast<size_t>(n);
        if (!device_.path.empty() && length == device_.path.size() && memcmp(text, device_.path.data(), length) == 0)
            return true;
        if (!may_be_another_name(text, length)) return false;
        struct statx info;
        if (statx(fds, name, AT_STATX_DONT_SYNC, STATX_TYPE, &info) != 0) return false;
        return S_ISCHR(info.stx_mode) && makedev(info.stx_rdev_major, info.stx_rdev_minor) == device_.device;
    }

    // Whether process `pid` (its /proc folder's name, under `proc`) has the
    // device open; false too when its files cannot be seen. `interrupted`
    // is set when an abort came first.
    bool holds(int proc, const char* pid, bool& interrupted) const {
        char fd_path[32];
        snprintf(fd_path, sizeof fd_path, "%s/fd", pid);
        int fds = openat(proc, fd_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fds < 0) return false;  // gone, or not ours to see
        bool found = false;
        each_number(fds, [&](const char* name) {
            if (abort_pending()) {
                interrupted = true;
                return false;
            }
            found = is_device(fds, name);
            return !found;
        });
        if (found && !interrupted && pts_) found = !holds_master(proc, pid, fds);
        close(fds);
        return found;
    }

private:
    // Whether the process whose fd folder is `fds` has this pty's master
    // open: then it is the line's far end (a bridge such as a pty pair's
    // relay, which keeps the slave open too), not a program competing for
    // the board's answers. A master is a file of the multiplexer, and its
    // fdinfo names the pty it made.
    bool holds_master(int proc, const char* pid, int fds) const {
        lseek(fds, 0, SEEK_SET);
        bool master = false;
        each_number(fds, [&](const char* name) {
            char text[kMostLinkText];
            ssize_t n = readlinkat(fds, name, text, sizeof text);
            size_t length = n > 0 ? static_cast<size_t>(n) : 0;
            if (!is_multiplexer(text, length)) return true;
            master = pty_index_of_master(proc, pid, name) == pts_index_;
            return !master;
        });
        return master;
    }

    static bool is_multiplexer(const char* text, size_t length) {
        for (const char* multiplexer : {"/dev/ptmx", "/dev/pts/ptmx"})
            if (length == strlen(multiplexer) && memcmp(text, multiplexer, length) == 0) return true;
        return false;
    }

    // The pty a master descriptor made, as its fdinfo's tty-index line
    // says; -1 when it says nothing.
    static int pty_index_of_master(int proc, const char* pid, const char* fd) {
        char info_path[64];
        snprintf(info_path, sizeof info_path, "%s/fdinfo/%s", pid, fd);
        int info = openat(proc, info_path, O_RDONLY | O_CLOEXEC);
        if (info < 0) return -1;
        char text[512];
        ssize_t n = read(info, text, sizeof text - 1);
        close(info);
        if (n <= 0) return -1;
        text[n] = '\0';
        const char* line = strstr(text, "tty-index:");
        return line != nullptr ? atoi(line + strlen("tty-index:")) : -1;
    }

    // Another name under /dev/ may be the same device (a node of its own, a
    // bind mount); files elsewhere are not, and neither are those that
    // cannot be it. Another pty of the same folder is another device.
    bool may_be_another_name(const char* text, size_t length) const {
        if (!starts_with(text, length, "/dev/")) return false;
        for (const char* never : kNeverTheLine)
            if (length == strlen(never) && memcmp(text, never, length) == 0) return false;
        for (const char* folder : kNoDevicesUnder)
            if (starts_with(text, length, folder)) return false;
        if (pts_ && starts_with(text, length, "/dev/pts/")) return false;
        return true;
    }

    const HeldDevice& device_;
    bool pts_ = false;
    int pts_index_ = -1;
};

std::string command_name(int proc, const char* pid) {
    char comm_path[32];
    snprintf(comm_path, sizeof comm_path, "%s/comm", pid);
    std::string name;
    int fd = openat(proc, comm_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return name;
    char text[64];
    ssize_t n = read(fd, text, sizeof text);
    close(fd);
    if (n > 0) name.assign(text, static_cast<size_t>(n));
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// The processes of /proc but this one and `ignored`, from the first one
// after `after`, in its order (by pid).
std::vector<pid_t> process_ids(int proc, pid_t ignored, pid_t after) {
    std::vector<pid_t> pids;
    pid_t self = getpid();
    each_number(proc, [&](const char* name) {
        pid_t pid = static_cast<pid_t>(strtol(name, nullptr, 10));
        if (pid > after && pid != self && pid != ignored) pids.push_back(pid);
        return true;
    });
    return pids;
}

// The scan of many processes is shared out among threads: a readlink
// costs microseconds in the kernel, and a busy machine has a hundred
// thousand open files. The threads take the processes in turn and stop as
// soon as one is found (when only one is wanted) or an abort is pending;
// they have every signal blocked, so that a signal still reaches the
// program's thread.
const size_t kProcessesPerThread = 128;
const unsigned kMostThreads = 16;

// The holders among `pids` in pid order: all of them, or (`first_only`)
// the one of the lowest pid among those found by the time the first was.
// False when an abort stopped the scan.
bool scan_processes(int proc, const std::vector<pid_t>& pids, const HeldDevice& device, bool first_only,
                    std::vector<DeviceHolder>& found) {
    Scan scan(device);
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> interrupted{false};
    std::mutex found_mutex;
    auto work = [&] {
        for (size_t i; !stop.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < pids.size();) {
            char name[16];
            snprintf(name, sizeof name, "%d", static_cast<int>(pids[i]));
            bool aborted = abort_pending();
            if (!aborted && scan.holds(proc, name, aborted)) {
                DeviceHolder holder = {pids[i], command_name(proc, name)};
                std::lock_guard<std::mutex> lock(found_mutex);
                found.push_back(holder);
                if (first_only) stop.store(true);
            }
            if (aborted) {
                interrupted.store(true);
                stop.store(true);
            }
        }
    };
    unsigned threads = std::min<unsigned>(kMostThreads, std::max(1u, std::thread::hardware_concurrency()));
    threads = static_cast<unsigned>(std::min<size_t>(threads, pids.size() / kProcessesPerThread));
    std::vector<std::thread> helpers;
    if (threads > 1) {
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        try {
            for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
        } catch (const std::system_error&) {
            // fewer helpers, or none: this thread does the rest
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    work();
    for (std::thread& t : helpers) t.join();
    std::sort(found.begin(), found.end(), [](const DeviceHolder& a, const DeviceHolder& b) { return a.pid < b.pid; });
    if (first_only && found.size() > 1) found.resize(1);
    return !interrupted.load();
}

}  // namespace

bool held_device_at(const std::string& path, HeldDevice& device) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    device.device = info.st_rdev;
    char resolved[PATH_MAX];
    device.path = realpath(path.c_str(), resolved) != nullptr ? resolved : "";
    return true;
}

HolderScan first_device_holder(const HeldDevice& device, pid_t ignored, DeviceHolder& found, pid_t after) {
    int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return HolderScan::none;
    std::vector<DeviceHolder> holders;
    bool whole = scan_processes(proc, process_ids(proc, ignored, after), device, true, holders);
    close(proc);
    if (!whole) return HolderScan::interrupted;
    if (holders.empty()) return HolderScan::none;
    found = holders.front();
    return HolderScan::found;
}

bool process_holds(pid_t pid, const HeldDevice& device) {
    int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return false;
    char name[16];
    snprintf(name, sizeof name, "%d", static_cast<int>(pid));
    bool interrupted = false;
    bool holds = Scan(device).holds(proc, name, interrupted);
    close(proc);
    return holds;
}

std::vector<DeviceHolder> device_holders(dev_t device, pid_t ignored) {
    HeldDevice wanted;
    wanted.device = device;
    std::vector<DeviceHolder> found;
    int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return found;
    scan_processes(proc, process_ids(proc, ignored, 0), wanted, false, found);
    close(proc);
    return found;
}

}  // namespace host
