/*
 * Starts a board program with its standard output on a pipe and its standard error in a file,
 * takes the first output line as the address, and gathers the rest until the child ends. Waiting,
 * stopping and killing all meet in reaped(), which drains and closes the pipe once the child is
 * gone. The free functions serve the tests around it: parsing the byte log, temporary folders,
 * whole files, and serial lines. Waits for input are measured against deadlines on the steady
 * clock, which a change of the system time does not move.
 */
#include "support/board_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/host/base/tty_settings.h"

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    // Never negative: poll() takes a negative timeout as a wait without end.
    return left > 0 ? static_cast<int>(left) : 0;
}

// Appends what `fd` has to `text`, waiting up to `ms`; false at its end.
bool read_some(int fd, std::string& text, int ms) {
    pollfd p = {fd, POLLIN, 0};
    // A timeout or an interrupted poll is not the end of the input, so it returns true and leaves
    // the caller to check its deadline.
    if (poll(&p, 1, ms) <= 0) return true;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    text.append(buffer, static_cast<size_t>(n));
    return true;
}

// Reads "SECONDS.NANOSECONDS HEX[ NAME]".
bool parse_log_line(const std::string& line, ReceivedByte& received) {
    const char* p = line.c_str();
    // strtoll would skip leading blanks and accept a sign; asking for a digit first refuses both.
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    char* end = nullptr;
    errno = 0;
    long long seconds = std::strtoll(p, &end, 10);
    // Seconds stay below 9223372036, so that seconds * 1000000000 plus a fraction of at most
    // 999999999 still fits in int64_t.
    if (errno != 0 || *end != '.' || seconds >= INT64_MAX / 1000000000) return false;
    p = end + 1;
    int64_t nanoseconds = 0;
    int digits = 0;
    // Stops after nine digits; a tenth is then found where the space should be, and the line is
    // refused.
    for (; std::isdigit(static_cast<unsigned char>(*p)) && digits < 9; ++p, ++digits)
        nanoseconds = nanoseconds * 10 + (*p - '0');
    if (digits == 0 || *p != ' ') return false;
    // Scales a short fraction to nanoseconds: ".25" gives 25 after two digits, and seven more
    // zeros make it 250000000.
    for (; digits < 9; ++digits) nanoseconds *= 10;
    ++p;
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
    unsigned long byte = std::strtoul(p, &end, 16);
    if (byte > 0xFF || (*end != ' ' && *end != '\0')) return false;
    received = {seconds * 1000000000 + nanoseconds, static_cast<uint8_t>(byte)};
    return true;
}

}  // namespace

std::string built_board_program() {
#ifdef KIVRO_BOARD_PROGRAM
    return KIVRO_BOARD_PROGRAM;
#else
    return "";
#endif
}

BoardProcess::BoardProcess(const std::vector<std::string>& args) : BoardProcess(built_board_program(), args) {}

BoardProcess::BoardProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& errors_path, milliseconds patience) {
    int err = -1;
    if (errors_path.empty()) {
        std::string err_template = in_temp_dir("kivro-board-stderr-XXXXXX");
        // mkostemp writes the name it chose over the X's, so the path can be kept only after the
        // call.
        err = mkostemp(&err_template[0], O_CLOEXEC);
        err_path_ = err_template;
        temporary_errors_ = err >= 0;
    } else {
        err = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        err_path_ = errors_path;
    }
    int fds[2];
    if (err < 0 || pipe2(fds, O_CLOEXEC) != 0) {
        if (err >= 0) close(err);
        return;
    }
    ChildStart how;
    how.argv = {program};
    how.argv.insert(how.argv.end(), args.begin(), args.end());
    how.out = fds[1];
    how.err = err;
    bool started = child_.start(how);
    // The child holds its own copy of the write end; while ours stayed open, the pipe would never
    // report its end after the child had gone.
    close(fds[1]);
    close(err);
    if (!started) {
        close(fds[0]);
        return;
    }
    out_ = fds[0];
    auto deadline = Clock::now() + patience;
    // The line may arrive in pieces. Whatever follows it in the same read stays in out_text_ for
    // output().
    while (out_text_.find('\n') == std::string::npos && Clock::now() < deadline)
        if (!read_some(out_, out_text_, remaining_ms(deadline))) break;
    size_t line_end = out_text_.find('\n');
    if (line_end != std::string::npos) address_ = out_text_.substr(0, line_end);
}

BoardProcess::~BoardProcess() {
    // Goes first so that the child is gone before its error file is removed; a child already
    // reaped makes this do nothing.
    kill();
    if (out_ >= 0) close(out_);
    if (temporary_errors_) unlink(err_path_.c_str());
}

// Once it has gone its output is complete: take the rest and let the pipe go.
void BoardProcess::reaped() {
    output();
    if (out_ >= 0) close(out_);
    out_ = -1;
}

int BoardProcess::wait_exit(milliseconds timeout) {
    if (child_.pid() <= 0) return -1;
    // On a timeout this has already killed and reaped the child, so in both cases reaped() finds
    // no writer left in it.
    bool ended = child_.wait(timeout);
    reaped();
    return ended ? child_.status() : -1;
}

int BoardProcess::stop(milliseconds timeout) {
    // The pid is -1 after reaping, and the system's kill() with -1 would signal every process we
    // are allowed to.
    if (child_.pid() <= 0) return -1;
    ::kill(child_.pid(), SIGTERM);
    return wait_exit(timeout);
}

void BoardProcess::kill() {
    if (child_.pid() <= 0) return;
    child_.kill_now();
    reaped();
}

std::string BoardProcess::output() {
    while (out_ >= 0) {
        pollfd p = {out_, POLLIN, 0};
        // A timeout of 0 takes only what is already in the pipe, so a running child is never
        // waited for.
        if (poll(&p, 1, 0) <= 0 || !read_some(out_, out_text_, 0)) break;
    }
    return out_text_;
}

std::string BoardProcess::errors() const { return read_file(err_path_); }

std::vector<ReceivedByte> parse_board_log(const std::string& text) {
    std::vector<ReceivedByte> bytes;
    std::istringstream lines(text);
    ReceivedByte received{};
    for (std::string line; std::getline(lines, line);)
        if (parse_log_line(line, received)) bytes.push_back(received);
    return bytes;
}

// In the system's temporary folder (TMPDIR), not a fixed /tmp.
std::string in_temp_dir(const std::string& name) {
    std::error_code ignored;
    return (std::filesystem::temp_directory_path(ignored) / name).string();
}

TempDir::TempDir() {
    std::string pattern = in_temp_dir("kivro-test-XXXXXX");
    // On failure dir_ stays empty, and the destructor then removes nothing.
    if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // A file that cannot be opened yields an empty string, the same as an empty file.
    text << in.rdbuf();
    return text.str();
}

int open_raw_line(const std::string& path, uint32_t baud) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    host::TtySettings settings;
    if (fd >= 0 && host::tty_settings(baud, 8, 'N', 1, settings)) host::tty_set_raw(fd, settings);
    return fd;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
}

std::string loaded_records(const std::string& path) {
    std::string expected;
    for (const std::string& line : lines_of(read_file(path))) {
        // Cuts at a carriage return, so files with CR LF and LF line ends give the same records.
        std::string record = line.substr(0, line.find('\r'));
        // Characters 7 and 8 hold the record type: ":020000040000FA" has "04" there and is left
        // out.
        if (record.compare(7, 2, "04") != 0) expected += record + "\n";
    }
    return expected;
}

bool device_settings(const std::string& path, termios& settings) {
    // O_NONBLOCK keeps the open from waiting for a carrier on a real serial device.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = tcgetattr(fd, &settings) == 0;
    close(fd);
    return ok;
}

std::string read_until(int fd, const std::string& wanted, milliseconds timeout) {
    std::string text;
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        // Only the end of the text is compared, so `wanted` with more bytes behind it in the same
        // read does not stop the loop.
        if (text.size() >= wanted.size() && text.compare(text.size() - wanted.size(), wanted.size(), wanted) == 0)
            break;
        if (!read_some(fd, text, remaining_ms(deadline))) break;
    }
    return text;
}

void write_paced(int fd, const std::string& bytes, std::chrono::microseconds gap) {
    for (char c : bytes) {
        if (write(fd, &c, 1) != 1) return;
        std::this_thread::sleep_for(gap);
    }
}

}  // namespace testing_support
