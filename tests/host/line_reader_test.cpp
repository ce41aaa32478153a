// A host line's receive thread in real time, on a socket pair: each byte
// handed over no sooner than it is due, no more read ahead than a few
// bytes (the rest stays in the socket), what came before the end handed
// over before the end is reported, and a stop that does not wait for bytes
// due later.
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/posix/line_reader.h"
#include "platform/host/posix/monotonic_clock.h"

namespace {

const uint64_t kMs = 1000000;

// The far end's side of a socket pair, and what the reader hands over.
struct Fixture {
    int ours = -1, theirs = -1;
    uint64_t spacing_ns;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int64_t> late_by;  // when handed over less when due, per byte
    std::vector<uint64_t> due;
    std::string bytes;
    std::string lost;
    uint64_t last_due = 0;

    explicit Fixture(uint64_t spacing) : spacing_ns(spacing) {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        ours = fds[0];
        theirs = fds[1];
    }
    ~Fixture() {
        if (ours >= 0) close(ours);
        if (theirs >= 0) close(theirs);
    }

    // A receiver of one byte per `spacing_ns`, from the byte's arrival on.
    host::LineEvents events() {
        host::LineEvents e;
        e.due = [this](uint64_t arrival) {
            uint64_t d = arrival + spacing_ns;
            if (last_due != 0 && d < last_due + spacing_ns) d = last_due + spacing_ns;
            last_due = d;
            std::lock_guard<std::mutex> lock(mutex);
            due.push_back(d);
            return d;
        };
        e.received = [this](uint8_t byte) {
            uint64_t now = host::monotonic_ns();
            std::lock_guard<std::mutex> lock(mutex);
            late_by.push_back(static_cast<int64_t>(now) - static_cast<int64_t>(due[bytes.size()]));
            bytes += static_cast<char>(byte);
            changed.notify_all();
        };
        e.lost = [this](const std::string& why) {
            std::lock_guard<std::mutex> lock(mutex);
            lost = why;
            changed.notify_all();
        };
        return e;
    }

    size_t unread() {
        int n = 0;
        ioctl(ours, FIONREAD, &n);
        return static_cast<size_t>(n);
    }

    bool wait_for(size_t count, std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [&] { return bytes.size() >= count || !lost.empty(); });
    }
};

TEST(LineReader, HoldsEachByteUntilItIsDueAndReadsAheadNoMoreThanAFewBytes) {
    Fixture f(1 * kMs);
    host::LineReader reader;
    ASSERT_TRUE(reader.start(f.ours, f.events(), "closed"));
    const std::string sent(200, 'x');
    uint64_t start = host::monotonic_ns();
    ASSERT_EQ(write(f.theirs, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    ASSERT_TRUE(f.wait_for(20, std::chrono::seconds(10)));
    // However late this thread looks, the reader can have taken no more
    // from the socket than what was due since, and a few bytes ahead.
    uint64_t elapsed = host::monotonic_ns() - start;
    size_t unread = f.unread();
    size_t handed;
    {
        std::lock_guard<std::mutex> lock(f.mutex);
        handed = f.bytes.size();
    }
    size_t could_be_due = static_cast<size_t>(elapsed / kMs) + 1;
    EXPECT_LE(handed, could_be_due);
    EXPECT_GE(unread + handed + host::LineReader::kReadAhead, sent.size()) << "read ahead without bound";
    ASSERT_TRUE(f.wait_for(sent.size(), std::chrono::seconds(10)));
    reader.stop();
    EXPECT_EQ(f.bytes, sent);
    for (size_t i = 0; i < f.late_by.size(); ++i) ASSERT_GE(f.late_by[i], 0) << "byte " << i << " came early";
}

TEST(LineReader, WhatCameBeforeTheEndIsHandedOverFirst) {
    Fixture f(2 * kMs);
    host::LineReader reader;
    ASSERT_TRUE(reader.start(f.ours, f.events(), "closed"));
    ASSERT_EQ(write(f.theirs, "abc", 3), 3);
    close(f.theirs);
    f.theirs = -1;
    ASSERT_TRUE(f.wait_for(3, std::chrono::seconds(10)));
    std::unique_lock<std::mutex> lock(f.mutex);
    f.changed.wait_for(lock, std::chrono::seconds(10), [&] { return !f.lost.empty(); });
    EXPECT_EQ(f.bytes, "abc");
    EXPECT_EQ(f.lost, "closed");
}

TEST(LineReader, AStopDoesNotWaitForBytesDueLater) {
    Fixture f(3600000 * kMs);  // an hour a byte
    host::LineReader reader;
    ASSERT_TRUE(reader.start(f.ours, f.events(), "closed"));
    ASSERT_EQ(write(f.theirs, "zz", 2), 2);
    while (f.unread() != 0) std::this_thread::yield();
    auto begin = std::chrono::steady_clock::now();
    reader.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    EXPECT_EQ(f.bytes, "");
    EXPECT_EQ(f.lost, "");
}

}  // namespace
