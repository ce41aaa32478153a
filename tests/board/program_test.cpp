// kivro-board as a process, on a pseudo-terminal and on TCP, with a small
// client of our own at the other end.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "board/memory_image.h"
#include "support/board_process.h"

namespace board_test {
using namespace testing_support;
namespace {

using std::chrono::microseconds;

// Three 8-byte records under an extended linear address of 0: the board
// should report them as one 16-byte and one 8-byte record.
struct HexFile {
    // The records run together without line ends, in the order they go out, which is not address
    // order.
    std::string sent;
    std::string canonical;
};

// Builds both texts from one set of bytes, so what the board is sent and what it must report
// cannot drift apart.
HexFile small_hex_file() {
    uint8_t data[24];
    // The byte for address 0100h + i is A0h + i, so 0110h must hold B0h; a record stored at the
    // wrong offset shows up in the report.
    for (int i = 0; i < 24; ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
    uint8_t zero[2] = {0, 0};
    auto record = [](uint8_t type, uint16_t offset, const uint8_t* d, uint8_t n) {
        std::string line = board::hex_record_line(type, offset, d, n);
        line.pop_back();  // the PC sends records without their line ends
        return line;
    };
    HexFile f;
    // The last eight bytes, for 0110h, go first. A report that kept the order of arrival would
    // differ from the canonical one.
    f.sent = record(0x04, 0, zero, 2) + record(0x00, 0x0110, data + 16, 8) + record(0x00, 0x0100, data, 8) +
             record(0x00, 0x0108, data + 8, 8) + record(0x01, 0, nullptr, 0);
    // The records at 0100h and 0108h touch, so they merge into one of 16 bytes, and 0110h-0117h is
    // left as one of 8. The address record is not reported.
    f.canonical = board::hex_record_line(0x00, 0x0100, data, 16) + board::hex_record_line(0x00, 0x0110, data + 16, 8) +
                  board::hex_record_line(0x01, 0, nullptr, 0);
    return f;
}

// Takes "a.b.c.d:port", since inet_pton with AF_INET reads numeric IPv4 only. Returns a descriptor
// the caller must close, or -1 if the connection fails.
int connect_tcp(const std::string& address) {
    size_t colon = address.rfind(':');
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(std::stoi(address.substr(colon + 1))));
    inet_pton(AF_INET, address.substr(0, colon).c_str(), &addr.sin_addr);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The PC's side of an Intel HEX download: handshake, start command and
// file, handshake. Returns everything the board said.
std::string download_hex(int fd, const std::string& records) {
    // Each step waits for its prompt before the next write, so the start command cannot overtake
    // the answer to the handshake.
    write_paced(fd, "\r", microseconds(0));
    std::string said = read_until(fd, "\r\n*");
    write_paced(fd, "l\r" + records, microseconds(1000));
    said += read_until(fd, "\r\n*");  // the end-of-file record's prompt
    write_paced(fd, "\r", microseconds(0));
    return said + read_until(fd, "\r\n*");
}

// One client downloads and hangs up, and --once lets the board end by itself. Its reports, its log
// and the link are looked at only after wait_exit.
TEST(BoardProgram, LoadOverAPtyIsReportedAsCanonicalHex) {
    TempDir dir;
    std::string link = dir.path("line");
    BoardProcess board({"--pty", "--link", link, "--once", "--hex-out", dir.path("memory.hex"), "--log",
                        dir.path("received.log")});
    ASSERT_FALSE(board.address().empty()) << board.errors();
    HexFile file = small_hex_file();

    int fd = open_raw_line(link, 2400);  // the board runs at 9600: it should say so
    ASSERT_GE(fd, 0);
    // One prompt each for the handshake's CR, the end-of-file record and the closing CR; the start
    // command draws none.
    EXPECT_EQ(download_hex(fd, file.sent), "\r\n*\r\n*\r\n*");
    close(fd);

    EXPECT_EQ(board.wait_exit(), 0) << board.errors();
    EXPECT_EQ(read_file(dir.path("memory.hex")), file.canonical);
    std::string log = read_file(dir.path("received.log"));
    std::vector<ReceivedByte> received = parse_board_log(log);
    // Put back together, the logged bytes must be exactly what download_hex wrote: the CR, the
    // start command, the records and the last CR.
    std::string bytes;
    for (const ReceivedByte& r : received) bytes += static_cast<char>(r.byte);
    EXPECT_EQ(bytes, "\rl\r" + file.sent + "\r");
    // Neighbours with equal times still count as sorted, since the comparison is a strict
    // less-than; only a time that goes backwards fails.
    EXPECT_TRUE(std::is_sorted(received.begin(), received.end(),
                               [](const ReceivedByte& a, const ReceivedByte& b) { return a.time_ns < b.time_ns; }));
    // Looks at the raw text as well as the parsed bytes: the start command's 'l' is 6Ch, logged in
    // hex and as a character.
    EXPECT_NE(log.find(" 6C l\n"), std::string::npos);
    EXPECT_NE(board.errors().find("the line is set to 2400 baud 8N1, the board runs at 9600 baud 8N1"),
              std::string::npos);
    // lstat looks at the link itself. stat would follow it and fail also for a link left dangling
    // after its pty had gone.
    struct stat st;
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link outlived the board";
}

TEST(BoardProgram, StaysUpAcrossClientsUntilTerminated) {
    TempDir dir;
    std::string program = dir.path("program.bas");
    BoardProcess board({"--pty", "--basic", "--program-out", program});
    ASSERT_FALSE(board.address().empty()) << board.errors();

    int first = open_raw_line(board.address(), 9600);
    ASSERT_GE(first, 0);
    write_paced(first, "20 END\n\r", microseconds(2000));
    EXPECT_EQ(read_until(first, "\r\n>"), "20 END\r\n>");
    close(first);

    int second = open_raw_line(board.address(), 9600);
    ASSERT_GE(second, 0);
    write_paced(second, "10 PRINT\n\rLIST\n\r", microseconds(2000));
    EXPECT_EQ(read_until(second, "20 END\r\n>"), "10 PRINT\r\n>LIST\r\n10 PRINT\r\n20 END\r\n>");
    close(second);

    EXPECT_EQ(board.stop(), 0) << board.errors();
    // The stored program is in line number order, though 20 was typed before 10, and its lines end
    // in LF alone.
    EXPECT_EQ(read_file(program), "10 PRINT\n20 END\n");
}

// Port 0 lets the system pick a free port, so the client has to take the real one from address();
// the ready file must name the same.
TEST(BoardProgram, LoadOverTcpAndOneClientAtATime) {
    TempDir dir;
    BoardProcess board({"--listen", "127.0.0.1:0", "--hex-out", dir.path("memory.hex"), "--bin-out",
                        dir.path("memory.bin"), "--ready-file", dir.path("ready")});
    ASSERT_FALSE(board.address().empty()) << board.errors();
    EXPECT_EQ(read_file(dir.path("ready")), board.address() + "\n");
    HexFile file = small_hex_file();

    int first = connect_tcp(board.address());
    ASSERT_GE(first, 0);
    EXPECT_EQ(download_hex(first, file.sent), "\r\n*\r\n*\r\n*");

    int second = connect_tcp(board.address());  // waits in the queue
    ASSERT_GE(second, 0);
    write_paced(second, "\r", microseconds(0));
    // An answer that must not come can only be waited for, so this read has a short limit of its
    // own, and running into it is the pass.
    EXPECT_EQ(read_until(second, "\r\n*", milliseconds(300)), "") << "answered a second client";
    close(first);
    // The CR is not sent again: the one written while the first client was still connected waits
    // in the socket and is answered now.
    EXPECT_EQ(read_until(second, "\r\n*"), "\r\n*");
    close(second);

    EXPECT_EQ(board.stop(), 0) << board.errors();
    EXPECT_EQ(read_file(dir.path("memory.hex")), file.canonical);
    // 0100h to 0117h is 24 addresses with no hole between them, so the binary has as many bytes as
    // were loaded.
    EXPECT_EQ(read_file(dir.path("memory.bin")).size(), 24u);
    EXPECT_NE(board.output().find("memory 0x0100-0x0117 (24 bytes)"), std::string::npos);
}

// Nothing loaded: the reports are there, and empty.
TEST(BoardProgram, ReportsOfAnEmptyMemory) {
    // No client ever connects. The hex report still has its end record, while the binary has
    // nothing to hold.
    TempDir dir;
    BoardProcess board({"--listen", "127.0.0.1:0", "--hex-out", dir.path("memory.hex"), "--bin-out",
                        dir.path("memory.bin")});
    ASSERT_FALSE(board.address().empty()) << board.errors();
    EXPECT_EQ(board.stop(), 0) << board.errors();
    EXPECT_EQ(read_file(dir.path("memory.hex")), ":00000001FF\n");
    EXPECT_EQ(read_file(dir.path("memory.bin")), "");
}

// A pty's slave stands in for a serial device; the test holds the master,
// where the board's settings of the line can be read back.
TEST(BoardProgram, ServesASerialDeviceRawAtItsRate) {
    int master = -1;
    int slave = -1;
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    // The board opens the slave by its name, so only the master needs to stay open here to keep
    // the pair alive.
    close(slave);
    BoardProcess board({"--device", name, "--basic", "--baud", "2400", "--frame", "8N2"});
    ASSERT_EQ(board.address(), name) << board.errors();
    termios t;
    ASSERT_EQ(tcgetattr(master, &t), 0);
    // A new Linux pty starts at 38400 baud with one stop bit and echo on, so these three checks
    // pass only if the board changed the settings.
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_lflag & ECHO);
    write_paced(master, "\r", microseconds(0));
    EXPECT_EQ(read_until(master, "\r\n>"), "\r\n>");
    EXPECT_EQ(board.stop(), 0) << board.errors();
    close(master);
}

TEST(BoardProgram, FaultsFromTheCommandLine) {
    BoardProcess board({"--listen", "127.0.0.1:0", "--chatter", "3", "--stop-after-lines", "2", "--slow", "1ms"});
    ASSERT_FALSE(board.address().empty()) << board.errors();
    int fd = connect_tcp(board.address());
    ASSERT_GE(fd, 0);
    write_paced(fd, "\r", microseconds(0));
    EXPECT_EQ(read_until(fd, "\r\n*"), "\r\n*");
    write_paced(fd, "l\r", microseconds(1000));
    EXPECT_EQ(read_until(fd, "abc"), "abc");  // the second line starts a load: chatter
    write_paced(fd, ":00000001FF", microseconds(1000));
    EXPECT_EQ(read_until(fd, "\r\n*", milliseconds(300)), "") << "answered after its last line";
    close(fd);
    EXPECT_EQ(board.stop(), 0) << board.errors();
}

// --answer's escapes and pauses, as the board says them to a CR.
TEST(BoardProgram, TheAnswerToACarriageReturnFromTheCommandLine) {
    // Past the C++ escapes the board gets \x41\\\{\t{300ms}\r\n: an A, a backslash, a brace, a
    // tab, the pause, then CR LF. The '*' follows by itself.
    BoardProcess board({"--listen", "127.0.0.1:0", "--answer", "\\x41\\\\\\{\\t{300ms}\\r\\n"});
    ASSERT_FALSE(board.address().empty()) << board.errors();
    int fd = connect_tcp(board.address());
    ASSERT_GE(fd, 0);
    write_paced(fd, "\r", microseconds(0));
    EXPECT_EQ(read_until(fd, "A\\{\t"), "A\\{\t");
    // Half the pause is waited out in silence; the next read then gets the rest.
    EXPECT_EQ(read_until(fd, "\r\n*", milliseconds(150)), "") << "no pause";
    EXPECT_EQ(read_until(fd, "\r\n*"), "\r\n*");
    close(fd);
    EXPECT_EQ(board.stop(), 0) << board.errors();
}

// Held as an adapter would: nothing comes before the latency is up, then
// the whole answer.
TEST(BoardProgram, TheLineLatencyHoldsTheAnswerBack) {
    BoardProcess board({"--listen", "127.0.0.1:0", "--line-latency", "400ms"});
    ASSERT_FALSE(board.address().empty()) << board.errors();
    int fd = connect_tcp(board.address());
    ASSERT_GE(fd, 0);
    write_paced(fd, "\r", microseconds(0));
    // The limit is half the latency, which leaves a margin on either side for a slow machine.
    EXPECT_EQ(read_until(fd, "\r\n*", milliseconds(200)), "") << "passed on before its latency";
    EXPECT_EQ(read_until(fd, "\r\n*"), "\r\n*");
    close(fd);
    EXPECT_EQ(board.stop(), 0) << board.errors();
}

// A command line the board rejects ends with 2, a device it cannot open with 1. Positions in
// --answer messages count from 1: in ok\q the backslash is at 3.
TEST(BoardProgram, CommandLineStatuses) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;  // on standard error
    } cases[] = {
        {{"--frame", "9X1"}, 2, "kivro-board: --frame wants e.g. 8N1, not '9X1'\n"},
        {{"--baud", "1000"}, 2, "kivro-board: unsupported baud rate '1000'\n"},
        {{"--listen", "127.0.0.1:1", "--link", "x"}, 2, "kivro-board: --link goes with --pty\n"},
        {{"--pty", "--listen", "127.0.0.1:0"}, 2, "kivro-board: choose one line: --pty, --listen or --device\n"},
        {{"--bogus"}, 2, "kivro-board: unknown option '--bogus'\n"},
        {{"--hex-out"}, 2, "kivro-board: option '--hex-out' needs a value\n"},
        {{"--answer", "ok\\q"}, 2, "kivro-board: --answer: a bad escape at 3: 'ok\\q'\n"},
        {{"--answer", "\\x4"}, 2, "kivro-board: --answer: a bad escape at 1: '\\x4'\n"},
        {{"--answer", "ok{6 ms}"}, 2, "kivro-board: --answer: a bad pause at 3: 'ok{6 ms}'\n"},
        {{"--answer", "ok{6ms"}, 2, "kivro-board: --answer: a bad pause at 3: 'ok{6ms'\n"},
        {{"--device", "/nonexistent/tty"}, 1, "kivro-board: /nonexistent/tty: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        BoardProcess board(c.args);
        EXPECT_EQ(board.wait_exit(), c.status);
        std::string errors = board.errors();
        // Compares the first line only, with its LF. With no LF at all, npos + 1 wraps to 0 and
        // the empty string fails against the expected text.
        EXPECT_EQ(errors.substr(0, errors.find('\n') + 1), c.says);
    }
}

TEST(BoardProgram, HelpIsAUsageText) {
    BoardProcess board({"--help"});
    EXPECT_EQ(board.wait_exit(), 0);
    // No line is opened for --help, so what address() returns here is the first line of the usage
    // text.
    EXPECT_EQ(board.address(), "Usage: kivro-board [OPTION]...");
    EXPECT_NE(board.output().find("Exit status:"), std::string::npos);
}

}  // namespace
}  // namespace board_test
