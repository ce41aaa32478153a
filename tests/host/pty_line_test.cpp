// The software PC on the real clock with host lines: a pty against the
// kivro-board program, ptys and TCP peers of the test's own, lines that are
// lost, and devices that cannot be had.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/link_settings.h"
#include "platform/host/posix/console_capture.h"
#include "platform/host/runtime/machine_slot.h"
#include "platform/host/runtime/process.h"
#include "platform/host/posix/device_holders.h"
#include "platform/host/posix/tty_guardian.h"
#include "platform/host/posix/tty_line.h"
#include "platform/platform.h"
#include "serial/board_handshake.h"
#include "serial/serial_port.h"
#include "support/board_process.h"
#include "tests/host/ctrl_c_elsewhere.h"
#include "tests/host/line_runs.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

using namespace line_runs;

termios settings_of(const std::string& path) {
    termios t = {};
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0) << path;
    EXPECT_EQ(tcgetattr(fd, &t), 0);
    close(fd);
    return t;
}

void expect_same_settings(const termios& a, const termios& b) {
    EXPECT_EQ(a.c_iflag, b.c_iflag);
    EXPECT_EQ(a.c_oflag, b.c_oflag);
    EXPECT_EQ(a.c_cflag, b.c_cflag);
    EXPECT_EQ(a.c_lflag, b.c_lflag);
    EXPECT_EQ(cfgetospeed(&a), cfgetospeed(&b));
}

// A pty whose master the test holds, with a thread that answers each CR
// with `answer` until told to stop or to hang up.
class PtyPeer {
public:
    explicit PtyPeer(std::string answer) : answer_(std::move(answer)) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        grantpt(master_);
        unlockpt(master_);
        slave_ = ptsname(master_);
        // A slave that looks as a fresh one does to a program: cooked.
        int fd = open(slave_.c_str(), O_RDWR | O_NOCTTY);
        termios t;
        tcgetattr(fd, &t);
        t.c_lflag |= ICANON | ECHO;
        cfsetospeed(&t, B38400);
        cfsetispeed(&t, B38400);
        tcsetattr(fd, TCSANOW, &t);
        close(fd);
        thread_ = std::thread([this] { serve(); });
    }
    ~PtyPeer() {
        stop_.store(true);
        thread_.join();
        if (master_ >= 0) close(master_);
    }
    const std::string& slave() const { return slave_; }
    void hang_up_after(std::chrono::milliseconds delay) {
        hang_up_at_.store((Clock::now() + delay).time_since_epoch().count());
    }
    std::string received() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    void serve() {
        while (!stop_.load()) {
            Clock::rep hang_up_at = hang_up_at_.load();
            if (hang_up_at != 0 && Clock::now().time_since_epoch().count() >= hang_up_at) {
                close(master_);
                master_ = -1;
                return;
            }
            pollfd p = {master_, POLLIN, 0};
            if (poll(&p, 1, 5) <= 0 || (p.revents & POLLIN) == 0) continue;
            char buffer[64];
            ssize_t n = read(master_, buffer, sizeof buffer);
            for (ssize_t i = 0; i < n; ++i) {
                std::lock_guard<std::mutex> lock(mutex_);
                received_ += buffer[i];
                if (buffer[i] == '\r' && write(master_, answer_.data(), answer_.size()) < 0) return;
            }
        }
    }

    std::string answer_;
    int master_ = -1;
    std::string slave_;
    std::atomic<bool> stop_{false};
    std::atomic<Clock::rep> hang_up_at_{0};  // set while serve() runs
    mutable std::mutex mutex_;
    std::string received_;
    std::thread thread_;
};

TEST(PtyLine, OpenHandshakeAndCloseAgainstTheBoardProgram) {
    testing_support::TempDir dir;
    std::string link = dir.path("com1");
    testing_support::BoardProcess board({"--pty", "--link", link});
    ASSERT_FALSE(board.address().empty()) << "kivro-board made no pty: " << board.errors();

    termios before = settings_of(link);
    use_com1(link);
    host::console_capture_begin();
    int status = host::run_in_process([] { return handshake_run(0xE3); });
    EXPECT_EQ(host::console_capture_end(), "\r\n*");
    EXPECT_EQ(status, 1);
    expect_same_settings(settings_of(link), before);
    EXPECT_EQ(board.stop(), 0) << board.errors();
}

// A pty carries neither 7 data bits nor parity: the run goes on with 8 bits
// on the pty, and the UART keeps 7 of every byte, as on a 7-bit line.
TEST(PtyLine, SevenBitsWithParityRunOnAPtyAsFarAsItCarriesThem) {
    PtyPeer peer(std::string("\r\n") + static_cast<char>('*' | 0x80));
    termios before = settings_of(peer.slave());
    use_com1(peer.slave());
    host::console_capture_begin();
    int status = host::run_in_process([] { return handshake_run(0x5A); });  // 300 baud 7E1
    EXPECT_EQ(host::console_capture_end(), "\r\n*");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(peer.received(), "\r");
    expect_same_settings(settings_of(peer.slave()), before);
}

// For a line opened by the test itself, whose bytes nobody looks at.
host::LineEvents ignoring_events() {
    host::LineEvents events;
    events.received = [](uint8_t) {};
    events.lost = [](const std::string&) {};
    return events;
}

// The device is looked at through a descriptor opened before the line
// takes it: once taken, it is exclusive, and only root could open it again.
TEST(PtyLine, TheDeviceGetsTheUartsFrameRawWithTheModemLinesOff) {
    PtyPeer peer("");
    int watch = open(peer.slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(watch, 0) << peer.slave();
    host::TtyLine line(peer.slave());
    host::LineEvents events = ignoring_events();
    std::string reason;
    ASSERT_TRUE(line.open({48, 0x07}, events, reason)) << reason;  // 2400 8N2
    EXPECT_TRUE(line.is_pty());
    termios t = {};
    ASSERT_EQ(tcgetattr(watch, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B2400);
    EXPECT_EQ(t.c_cflag & (CSIZE | CSTOPB | PARENB | CRTSCTS | CLOCAL), CS8 | CSTOPB | CLOCAL);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    ASSERT_TRUE(line.configure({384, 0x1A}, reason)) << reason;  // 300 7E1, carried as 8N1
    ASSERT_EQ(tcgetattr(watch, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B300);
    EXPECT_EQ(t.c_cflag & (CSIZE | CSTOPB | PARENB), CS8);
    line.close();
    EXPECT_NE(settings_of(peer.slave()).c_lflag & ICANON, 0u) << "given back cooked, as found";
    close(watch);
}

dev_t device_of(const std::string& path) {
    struct stat info = {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_rdev;
}

// The signals sent to `pid` that wait, blocked, in its queue.
uint64_t pending_signals(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 7, "ShdPnd:") == 0) return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}

// The guardian holds the line while it is open, in a process group of its
// own where nothing meant for the program reaches it, and is gone, reaped,
// once the line is closed.
TEST(PtyLine, AGuardianHoldsTheLineWhileItIsOpenAndNoLonger) {
    PtyPeer peer("");
    host::TtyLine line(peer.slave());
    host::LineEvents events = ignoring_events();
    std::string reason;
    ASSERT_TRUE(line.open({12, 0x03}, events, reason)) << reason;
    pid_t guardian = line.guardian();
    ASSERT_GT(guardian, 0);
    std::vector<host::DeviceHolder> holders = host::device_holders(device_of(peer.slave()));
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0].pid, guardian);
    EXPECT_EQ(holders[0].name, host::kTtyGuardianName);
    EXPECT_NE(getpgid(guardian), getpgrp());
    uint64_t sent = 0;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM}) {
        ASSERT_EQ(kill(guardian, s), 0);
        sent |= uint64_t(1) << (s - 1);
    }
    EXPECT_EQ(pending_signals(guardian) & sent, sent) << "a signal was taken";
    line.close();
    EXPECT_EQ(line.guardian(), -1);
    EXPECT_EQ(waitpid(guardian, nullptr, WNOHANG), -1) << "not reaped";
    EXPECT_TRUE(host::device_holders(device_of(peer.slave())).empty());
}

struct UnavailableCase {
    const char* what;
    std::string line;
    std::string message;
    // Run as a user who is not let past a tty's exclusive flag (root lets
    // go of CAP_SYS_ADMIN for it, on this thread).
    bool as_user = false;
    bool output_on_line = false;  // standard output is the line itself
};

// This thread without CAP_SYS_ADMIN in its effective set while it lives.
class WithoutSysAdmin {
public:
    WithoutSysAdmin() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (syscall(SYS_capget, &header_, before_) != 0) return;
        __user_cap_data_struct after[2] = {before_[0], before_[1]};
        after[CAP_TO_INDEX(CAP_SYS_ADMIN)].effective &= ~CAP_TO_MASK(CAP_SYS_ADMIN);
        dropped_ = syscall(SYS_capset, &header_, after) == 0;
    }
    ~WithoutSysAdmin() {
        if (dropped_) syscall(SYS_capset, &header_, before_);
    }

private:
    __user_cap_header_struct header_ = {};
    __user_cap_data_struct before_[2] = {};
    bool dropped_ = false;
};

// Standard output on `path` while it lives.
class OutputOn {
public:
    explicit OutputOn(const std::string& path) {
        saved_out_ = dup(STDOUT_FILENO);
        int line = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        dup2(line, STDOUT_FILENO);
        close(line);
    }
    ~OutputOn() {
        dup2(saved_out_, STDOUT_FILENO);
        close(saved_out_);
    }

private:
    int saved_out_ = -1;
};

// A program of another's that has `path` open and does nothing with it.
pid_t spawn_holder(const std::string& path) {
    std::vector<std::string> words = {"sleep", "60"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, path.c_str(), O_RDWR | O_NOCTTY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

TEST(PtyLine, ADeviceThatCannotBeHadEndsTheRunWithStatus1) {
    PtyPeer peer("");
    int held = open(peer.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    PtyPeer watched("");
    pid_t holder = spawn_holder(watched.slave());
    ASSERT_GT(holder, 0);
    // A port held by a socket that never listens: nothing else can take it,
    // and a connection to it is refused.
    int unheard = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(unheard, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(unheard, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::string refused = "tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    // Its exclusive flag set by a program that has ended without clearing
    // it, as one killed outright with its guardian does.
    PtyPeer left("");
    int excluded = open(left.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_EQ(ioctl(excluded, TIOCEXCL), 0);
    close(excluded);
    PtyPeer output("");

    const std::vector<UnavailableCase> cases = {
        {"no such device", "/dev/kivro-no-such-tty",
         "kivro: COM1 is /dev/kivro-no-such-tty: cannot open: No such file or directory\n", false, false},
        {"not a tty", "/dev/null", "kivro: COM1 is /dev/null: cannot open: not a serial device\n", false, false},
        {"in use", peer.slave(), "kivro: COM1 is " + peer.slave() + ": in use by another program\n", false, false},
        {"held open by another program", watched.slave(),
         "kivro: COM1 is " + watched.slave() + ": in use by another program (sleep, process " +
             std::to_string(holder) + ")\n",
         false, false},
        {"nobody listening", refused, "kivro: COM1 is " + refused + ": cannot connect: Connection refused\n", false,
         false},
        {"its exclusive flag left behind", left.slave(),
         "kivro: COM1 is " + left.slave() +
             ": kept for exclusive use, yet no program of yours has it open: another user's program has it, or the "
             "flag outlived the program that set it (kivro and its guardian killed outright); one run of kivro as root "
             "clears such a flag\n",
         true, false},
        {"standard output on it", output.slave(),
         "kivro: COM1 is " + output.slave() +
             ": cannot open: it is standard output, which would send the console's text to the board\n",
         false, true},
    };
    for (const UnavailableCase& c : cases) {
        use_com1(c.line);
        std::unique_ptr<WithoutSysAdmin> user(c.as_user ? new WithoutSysAdmin : nullptr);
        std::unique_ptr<OutputOn> on_line(c.output_on_line ? new OutputOn(c.line) : nullptr);
        host::console_capture_begin();
        int status = host::run_in_process([] { return handshake_run(0xE3); });
        std::string printed = host::console_capture_end();
        on_line.reset();  // so that a failure's text is not sent down the line
        EXPECT_EQ(printed, c.message) << c.what;
        EXPECT_EQ(status, 1) << c.what;
    }
    close(held);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(unheard);
}

// The program sits in a long pause; the line goes away under it. The pause
// must end at once and the abort handler give the port back.
TEST(PtyLine, ALostLineStopsTheProgramInTheMiddleOfAPause) {
    PtyPeer peer("");
    peer.hang_up_after(std::chrono::milliseconds(200));
    use_com1(peer.slave());
    aborted = false;
    host::console_capture_begin();
    Clock::time_point start = Clock::now();
    int status = host::run_in_process(pause_until_stopped);
    std::string printed = host::console_capture_end();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "the pause was not cut short";
    EXPECT_EQ(status, 255);
    EXPECT_TRUE(aborted);
    EXPECT_EQ(printed.rfind("kivro: COM1 is " + peer.slave() + ": line lost: ", 0), 0u) << printed;
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
}

TEST(PtyLine, ALostTcpPeerStopsTheProgramToo) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::string got;
    std::thread peer([&] {
        int client = accept(listener, nullptr, nullptr);
        char c;
        if (read(client, &c, 1) == 1) got += c;  // the CR, then the peer goes
        close(client);
    });
    use_com1("tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
    aborted = false;
    host::console_capture_begin();
    int status = host::run_in_process(pause_until_stopped);
    std::string printed = host::console_capture_end();
    peer.join();
    close(listener);
    EXPECT_EQ(status, 255);
    EXPECT_TRUE(aborted);
    EXPECT_EQ(got, "\r");
    EXPECT_NE(printed.find(": line lost: the other end closed the connection\n"), std::string::npos) << printed;
}

TEST(PtyLine, ASignalStopsTheProgramInTheMiddleOfAPause) {
    host::install_signal_handlers();
    PtyPeer peer("");
    use_com1(peer.slave());
    aborted = false;
    Clock::time_point start = Clock::now();
    int status;
    {
        CtrlCElsewhere ctrl_c([] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
        host::console_capture_begin();
        status = host::run_in_process(pause_until_stopped);
        host::console_capture_end();
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "the pause was not cut short";
    EXPECT_EQ(status, 255);
    EXPECT_TRUE(aborted);
    signal(SIGINT, SIG_DFL);
}

}  // namespace
