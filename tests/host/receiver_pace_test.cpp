// The software PC's receiver on the real clock, as the event loop serves a
// line: a far end that floods a line without a wire gets one byte into RBR
// per character time, the rest waiting in the host's buffer (here a
// socket's); an answer that reached the host while the program was kept
// off the CPU counts as in time; and the run's end closes the line through
// the PC, whatever waits for its time going with it.
#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/link_settings.h"
#include "platform/host/posix/console_capture.h"
#include "platform/host/posix/line_reader.h"
#include "platform/host/posix/real_time.h"
#include "platform/host/runtime/machine_slot.h"
#include "platform/host/runtime/process.h"
#include "platform/platform.h"
#include "serial/board_handshake.h"
#include "serial/serial_port.h"

namespace {

const uint16_t kCom1 = 0x3F8;

// One end of a socket pair as COM1's line; the test holds the other end.
class SocketPairLine final : public host::LineBackend {
public:
    explicit SocketPairLine(int fd) : fd_(fd) {}
    ~SocketPairLine() override { close(); }
    std::string name() const override { return "a socket pair"; }
    bool open(const host::UartFrame&, const host::LineEvents& events, std::string&) override {
        reader_.start(fd_, events, "closed");
        return true;
    }
    bool configure(const host::UartFrame&, std::string&) override { return true; }
    void set_modem_lines(bool, bool) override {}
    // The far end answers a CR at once, and the host then runs late.
    bool transmit(uint8_t byte, uint64_t) override {
        if (byte != '\r' || far_end_ < 0) return false;
        EXPECT_EQ(write(far_end_, answer_.data(), answer_.size()), static_cast<ssize_t>(answer_.size()));
        usleep(late_us_);
        return false;
    }
    void close() override { reader_.stop(); }

    void answer_then_run_late(int far_end, const std::string& answer, useconds_t late_us) {
        far_end_ = far_end;
        answer_ = answer;
        late_us_ = late_us;
    }

private:
    int fd_;
    host::LineReader reader_;
    int far_end_ = -1;
    std::string answer_;
    useconds_t late_us_ = 0;
};

std::vector<uint64_t> taken_ns;  // when the handler found each byte in RBR
std::string taken;

void record_handler() {
    while (port_in(kCom1 + 5) & 0x01) {
        uint8_t byte = port_in(kCom1);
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
        taken_ns.clear();
        taken.clear();
        line_ = std::make_shared<SocketPairLine>(ours_);
        host::install_machine(std::make_unique<host::PcMachine>(std::make_unique<host::RealTime>(), line_, nullptr));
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

    // The program pauses until `done` or 20 s have passed.
    template <typename Done>
    void pause_until(Done done) {
        uint64_t limit = host::monotonic_ns() + 20000000000u;
        while (!done() && host::monotonic_ns() < limit) delay_ms(1);
    }
    size_t unread() {
        int n = 0;
        ioctl(ours_, FIONREAD, &n);
        return static_cast<size_t>(n);
    }

    int ours_ = -1, theirs_ = -1;
    std::shared_ptr<SocketPairLine> line_;
};

TEST_F(ReceiverPace, AFloodEntersOneByteACharacterTimeAndTheRestWaitsInTheHost) {
    open_com1(12);  // 9600 baud
    const uint64_t character = 1041667;
    std::string sent;
    for (int i = 0; i < 600; ++i) sent += static_cast<char>('A' + i % 26);
    uint64_t written = host::monotonic_ns();
    ASSERT_EQ(write(theirs_, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    pause_until([] { return taken.size() >= 20; });
    // However late the program looks, no more can have been taken than the
    // character times since the write allow, and the PC holds no more than
    // its queue: the rest is still in the socket.
    size_t unread_then = unread();
    size_t taken_then = taken.size();
    uint64_t elapsed = host::monotonic_ns() - written;
    EXPECT_LE(taken_then, elapsed / character + 1);
    EXPECT_GE(unread_then + taken_then + host::kReceiveQueueBytes, sent.size()) << "read ahead without bound";
    pause_until([&] { return taken.size() >= sent.size(); });
    EXPECT_EQ(taken, sent) << "nothing lost, nothing overrun";
    // A pty or a socket has no wire: each byte enters a character time after
    // it reached the host, and one after the one before.
    for (size_t k = 0; k < taken_ns.size(); ++k)
        ASSERT_GE(taken_ns[k], written + (k + 1) * character) << "byte " << k << " came early";
}

// The board answers at once, but a busy machine keeps the program off the
// CPU past the handshake's window (10 ms; a socket pair asks no allowance):
// the answer, at the host when the wait ends, came in time.
TEST_F(ReceiverPace, AnAnswerAtTheHostWhenALateWaitEndsCameInTime) {
    line_->answer_then_run_late(theirs_, "\r\n*", 100000);
    host::console_capture_begin();
    int ready = host::run_in_process([] {
        link_settings = LinkSettings{1, 9600, 8, 1, 0, 0xE3, 0};
        serial_open();
        uint8_t answered = board_ready(handshake_times(0xE3));
        serial_close();
        return answered;
    });
    EXPECT_EQ(host::console_capture_end(), "\r\n*");
    EXPECT_EQ(ready, 1);
}

// The exit hook closes the line as close_lines() does: the bytes read ahead
// for their time go with it, and nothing more enters.
TEST_F(ReceiverPace, TheRunsEndClosesTheLineThroughThePc) {
    int status = host::run_in_process([this]() -> int {
        open_com1(0);  // the divisor at 65536: 5.7 s a character
        EXPECT_EQ(write(theirs_, "0123456789", 10), 10);
        pause_until([this] { return unread() == 0; });
        platform_exit(3);
    });
    EXPECT_EQ(status, 3);
    host::PcMachine& pc = host::current_machine();
    EXPECT_FALSE(pc.line_open(0));
    EXPECT_EQ(pc.line_room(0), host::kReceiveQueueBytes) << "what waited for its time went with the line";
}

}  // namespace
