// The Linux event loop's waits over descriptors of every kind a wait meets,
// and its sources' slots.
#include "platform/host/posix/event_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// A pipe that counts how often the loop served it.
struct PipeSource : host::PollSource {
    int ends[2] = {-1, -1};
    int served = 0;
    PipeSource() { EXPECT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0); }
    ~PipeSource() {
        close(ends[0]);
        close(ends[1]);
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

}  // namespace
