// The software PC's receiver on the real clock, behind a line's receive
// thread: a far end that floods a line without a wire gets one byte into
// RBR per character time, the rest waiting in the host's buffer (here a
// socket's), and closing the line lets a receive thread that waits for its
// byte's time go at once.
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/runtime/machine_slot.h"
#include "platform/host/posix/line_reader.h"
#include "platform/host/posix/real_time.h"
#include "platform/platform.h"

namespace {

const uint16_t kCom1 = 0x3F8;

// One end of a socket pair as COM1's line; the test holds the other end.
class SocketPairLine final : public host::LineBackend {
public:
    explicit SocketPairLine(int fd) : fd_(fd) {}
    ~SocketPairLine() override { close(); }
    std::string name() const override { return "a socket pair"; }
    bool open(const host::UartFrame&, const host::LineEvents& events, std::string&) override {
        return reader_.start(fd_, events, "closed");
    }
    bool configure(const host::UartFrame&, std::string&) override { return true; }
    void set_modem_lines(bool, bool) override {}
    void transmit(uint8_t, uint64_t) override {}
    void close() override { reader_.stop(); }

private:
    int fd_;
    host::LineReader reader_;
};

std::mutex taken_mutex;
std::vector<uint64_t> taken_ns;  // when the handler found each byte in RBR
std::string taken;

void record_handler() {
    while (port_in(kCom1 + 5) & 0x01) {
        uint8_t byte = port_in(kCom1);
        std::lock_guard<std::mutex> lock(taken_mutex);
        taken_ns.push_back(host::monotonic_ns());
        taken += static_cast<char>(byte);
    }
    port_out(0x20, 0x20);
}

class ReceiverPace : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        ours_ = fds[0];
        theirs_ = fds[1];
        {
            std::lock_guard<std::mutex> lock(taken_mutex);
            taken_ns.clear();
            taken.clear();
        }
        host::install_machine(std::make_unique<host::PcMachine>(std::make_unique<host::RealTime>(),
                                                                std::make_shared<SocketPairLine>(ours_), nullptr));
    }
    void TearDown() override {
        host::install_machine(nullptr);
        close(ours_);
        close(theirs_);
    }

    // COM1 at `divisor`, 8N1, its received-data interrupt on IRQ 4.
    void open_com1(uint16_t divisor) {
        vector_set(0x0C, interrupt_entry(record_handler));
        port_out(kCom1 + 3, 0x80);
        port_out(kCom1, static_cast<uint8_t>(divisor & 0xFF));
        port_out(kCom1 + 1, static_cast<uint8_t>(divisor >> 8));
        port_out(kCom1 + 3, 0x03);
        port_out(kCom1 + 1, 0x01);
        port_out(kCom1 + 4, 0x08);
        port_out(0x21, static_cast<uint8_t>(port_in(0x21) & ~0x10));
    }

    size_t taken_count() {
        std::lock_guard<std::mutex> lock(taken_mutex);
        return taken.size();
    }
    size_t unread() {
        int n = 0;
        ioctl(ours_, FIONREAD, &n);
        return static_cast<size_t>(n);
    }

    int ours_ = -1, theirs_ = -1;
};

TEST_F(ReceiverPace, AFloodEntersOneByteACharacterTimeAndTheRestWaitsInTheHost) {
    open_com1(12);  // 9600 baud
    const uint64_t character = 1041667;
    std::string sent;
    for (int i = 0; i < 600; ++i) sent += static_cast<char>('A' + i % 26);
    uint64_t written = host::monotonic_ns();
    ASSERT_EQ(write(theirs_, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    while (taken_count() < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // However late this thread looks, no more can have been taken than the
    // character times since the write allow, and the receive thread holds
    // no more than its buffer: the rest is still in the socket.
    size_t unread_then = unread();
    size_t taken_then = taken_count();
    uint64_t elapsed = host::monotonic_ns() - written;
    EXPECT_LE(taken_then, elapsed / character + 1);
    EXPECT_GE(unread_then + taken_then + 256, sent.size()) << "read ahead without bound";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (taken_count() < sent.size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard<std::mutex> lock(taken_mutex);
    EXPECT_EQ(taken, sent) << "nothing lost, nothing overrun";
    // A pty or a socket has no wire: each byte enters a character time after
    // it reached the host, and one after the one before.
    for (size_t k = 0; k < taken_ns.size(); ++k)
        ASSERT_GE(taken_ns[k], written + (k + 1) * character) << "byte " << k << " came early";
}

TEST_F(ReceiverPace, ClosingTheLineLetsAWaitingReceiveThreadGo) {
    open_com1(0);  // the divisor at 65536: 5.7 s a character
    ASSERT_EQ(write(theirs_, "0123456789", 10), 10);
    while (unread() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto begin = std::chrono::steady_clock::now();
    host::current_machine().close_lines();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2))
        << "the close waited for the bytes' times";
    EXPECT_LT(taken_count(), 10u);
}

}  // namespace
