// The Linux event loop's waits over descriptors of every kind a wait meets,
// and its sources' slots.
#include "platform/host/loop/posix_event_loop.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/host/loop/source_slots.h"
#include "platform/host/posix/console_capture.h"
#include "platform/host/runtime/process.h"

namespace {

// A pipe that counts how often the loop served it.
struct PipeSource : host::PollSource {
    int ends[2] = {-1, -1};
    int served = 0;
    PipeSource() { EXPECT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0); }
    ~PipeSource() {
        close(ends[0]);
        if (ends[1] >= 0) close(ends[1]);
    }
    void put() { EXPECT_EQ(write(ends[1], "x", 1), 1); }
    bool wanted(pollfd& entry) override {
        entry = {ends[0], POLLIN, 0};
        return true;
    }
    void ready(short) override {
        char byte;
        while (read(ends[0], &byte, 1) == 1) ++served;
    }
};

// A regular file cannot join an epoll set: its wait still ends at once, as
// a poll's would.
TEST(EventLoop, AWaitEndsForEveryKindOfDescriptor) {
    char name[] = "/tmp/kivro-loop-XXXXXX";
    int file = mkstemp(name);
    ASSERT_GE(file, 0);
    unlink(name);
    PipeSource full, empty;
    full.put();
    struct Case {
        const char* what;
        int fd;
        int64_t timeout_ns;
        int ready;
    } cases[] = {{"a regular file", file, -1, 1},
                 {"a pipe with a byte", full.ends[0], -1, 1},
                 {"an empty pipe", empty.ends[0], 1000000, 0}};
    for (const Case& c : cases) {
        pollfd wanted = {c.fd, POLLIN, 0};
        EXPECT_EQ(host::wait_interruptible(&wanted, 1, c.timeout_ns), c.ready) << c.what;
    }
    close(file);
}

// A source added again holds the slot it has, even where a lower one has
// come free: removed once, it is served no more, and every other slot is
// there for others.
TEST(EventLoop, ASourceAddedTwiceHoldsOneSlot) {
    PipeSource twice, others[3];
    host::add_poll_source(&others[0]);
    host::add_poll_source(&twice);
    host::remove_poll_source(&others[0]);
    host::add_poll_source(&twice);
    for (PipeSource& other : others) host::add_poll_source(&other);
    for (PipeSource& other : others) other.put();
    twice.put();
    while (host::wait_for_sources(0) == 1) {
    }
    EXPECT_EQ(twice.served, 1);
    for (PipeSource& other : others) EXPECT_EQ(other.served, 1) << "a slot for each of the others";
    host::remove_poll_source(&twice);
    twice.put();
    EXPECT_EQ(host::wait_for_sources(1000000), 0);
    EXPECT_EQ(twice.served, 1);
    for (PipeSource& other : others) host::remove_poll_source(&other);
}

// A seccomp filter as an older container runtime's profile has it, which
// knows nothing of epoll_pwait2 and answers it EPERM; every other call
// passes. False where this machine cannot have one.
bool refuse_epoll_pwait2() {
#if defined(__x86_64__)
    sock_filter rules[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_epoll_pwait2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof rules / sizeof rules[0]), rules};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
#else
    return false;
#endif
}

// What the loop does in a child whose epoll_pwait2 is refused, as bits
// of its exit status: 0 when every wait still served its sources and its
// own descriptors and timed out on time.
enum RefusedWaitFault {
    kNoFilter = 1,
    kSourceNotServed = 2,
    kReadyFdNotSeen = 4,
    kTimeoutNotWaited = 8,
};

int loop_faults_without_epoll_pwait2() {
    if (!refuse_epoll_pwait2()) return kNoFilter;
    int faults = 0;
    PipeSource source, own, empty;
    host::add_poll_source(&source);
    source.put();
    if (host::wait_for_sources(1000000000) != 1 || source.served != 1) faults |= kSourceNotServed;
    own.put();
    pollfd ready = {own.ends[0], POLLIN, 0};
    if (host::wait_interruptible(&ready, 1, 1000000000) != 1) faults |= kReadyFdNotSeen;
    pollfd nothing = {empty.ends[0], POLLIN, 0};
    timespec before, after;
    clock_gettime(CLOCK_MONOTONIC, &before);
    int result = host::wait_interruptible(&nothing, 1, 20000000);
    clock_gettime(CLOCK_MONOTONIC, &after);
    int64_t waited_ns = (after.tv_sec - before.tv_sec) * 1000000000LL + (after.tv_nsec - before.tv_nsec);
    if (result != 0 || waited_ns < 20000000) faults |= kTimeoutNotWaited;
    host::remove_poll_source(&source);
    return faults;
}

// A pipe source that wants its descriptor only while it has room, as a
// line whose PC is full does not.
struct FullingSource : PipeSource {
    bool room = true;
    short last = 0;
    bool wanted(pollfd& entry) override { return room && PipeSource::wanted(entry); }
    void ready(short revents) override {
        last = revents;
        PipeSource::ready(revents);
    }
};

// Whether this process's epoll set holds `fd`, as its fdinfo lists it.
bool in_an_epoll_set(int fd) {
    for (int candidate = 0; candidate < 1024; ++candidate) {
        char link[64] = {};
        std::string path = "/proc/self/fd/" + std::to_string(candidate);
        if (readlink(path.c_str(), link, sizeof link - 1) <= 0 || std::string(link) != "anon_inode:[eventpoll]")
            continue;
        std::ifstream info("/proc/self/fdinfo/" + std::to_string(candidate));
        std::string word;
        while (info >> word)
            if (word == "tfd:" && info >> word && word == std::to_string(fd)) return true;
    }
    return false;
}

// Under back-pressure a line wants its descriptor, then not, once a
// character: it keeps its place in the set meanwhile, and its far end
// hanging up while it wants nothing is no news until it wants it again.
TEST(EventLoop, ASourceWithoutRoomKeepsItsPlaceAndHearsNothing) {
    FullingSource line;
    host::add_poll_source(&line);
    line.put();
    EXPECT_EQ(host::wait_for_sources(1000000000), 1);
    line.room = false;
    line.put();
    EXPECT_EQ(host::wait_for_sources(20000000), 0) << "served without room";
    EXPECT_TRUE(in_an_epoll_set(line.ends[0])) << "its place given up";
    close(line.ends[1]);
    line.ends[1] = -1;
    EXPECT_EQ(host::wait_for_sources(20000000), 0) << "a hang-up served without room";
    EXPECT_EQ(host::wait_for_sources(20000000), 0) << "a hang-up served without room, the second time";
    EXPECT_EQ(line.served, 1);
    line.room = true;
    EXPECT_EQ(host::wait_for_sources(1000000000), 1);
    EXPECT_EQ(line.served, 2) << "the byte that waited";
    EXPECT_NE(line.last & POLLHUP, 0) << "and the hang-up";
    host::remove_poll_source(&line);
    EXPECT_FALSE(in_an_epoll_set(line.ends[0]));
}

// A source's descriptor that epoll does not take (a regular file here; a
// full set of registrations elsewhere) is served all the same.
TEST(EventLoop, ASourceThatCannotJoinTheSetIsServedAllTheSame) {
    struct FileSource : host::PollSource {
        int fd = -1;
        int served = 0;
        bool wanted(pollfd& entry) override {
            entry = {fd, POLLIN, 0};
            return true;
        }
        void ready(short) override { ++served; }
    } file;
    char name[] = "/tmp/kivro-loop-XXXXXX";
    file.fd = mkstemp(name);
    ASSERT_GE(file.fd, 0);
    unlink(name);
    host::add_poll_source(&file);
    EXPECT_EQ(host::wait_for_sources(1000000000), 1);
    EXPECT_GE(file.served, 1);
    host::remove_poll_source(&file);
    close(file.fd);
}

// A source past the slots would never be served; the run ends, saying so.
TEST(EventLoop, ASourcePastTheSlotsEndsTheRunSayingSo) {
    PipeSource sources[5];
    host::console_capture_begin();
    int status = host::run_in_process([&sources] {
        for (PipeSource& s : sources) host::add_poll_source(&s);
        return 0;
    });
    std::string said = host::console_capture_end();
    for (PipeSource& s : sources) host::remove_poll_source(&s);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(said, std::string(host::kNoSlotForASource) + "\n");
}

// What the waits give in place of a count or an error code: each its own,
// none a failed call's -1, none an error code.
TEST(EventLoop, ResultsInPlaceOfCountsAreEachTheirOwn) {
    const int results[] = {-1, host::kWaitInterrupted, host::kWriteInterrupted, host::kConnectInterrupted,
                           host::kCannotJoin};
    for (size_t i = 0; i < sizeof results / sizeof results[0]; ++i) {
        EXPECT_LT(results[i], 0) << i;
        for (size_t j = 0; j < i; ++j) EXPECT_NE(results[i], results[j]) << i << " and " << j;
    }
}

// A sandbox that refuses epoll_pwait2 with EPERM rather than ENOSYS still
// has a loop: the waits go on by ppoll. The filter is for life, so it is
// a child's; the child shares the parent's epoll set, and no source of the
// parent's is in it now.
TEST(EventLoop, ARefusedEpollWaitFallsBackToPpoll) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(loop_faults_without_epoll_pwait2());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    int faults = WEXITSTATUS(status);
    if (faults == kNoFilter) GTEST_SKIP() << "no seccomp filter to be had here";
    EXPECT_FALSE(faults & kSourceNotServed) << "a readable source served";
    EXPECT_FALSE(faults & kReadyFdNotSeen) << "a ready descriptor of the wait's own seen";
    EXPECT_FALSE(faults & kTimeoutNotWaited) << "a wait with nothing ready lasts its time";
}

}  // namespace
