// Bytes arriving on the serial line at times the fuzzer chooses, on the
// software PC's virtual clock. The first input byte picks the case:
//
//   driver (0, 1): the port is opened (COM1 or COM2) with nothing on the
//     line; bytes arrive in runs and in long bursts, at least one character
//     time apart, while the program waits and takes them at chosen moments.
//     A model of the ring (16383 bytes, later ones dropped while it is full)
//     says exactly what each take must give: nothing may be lost, repeated
//     or reordered beyond that, the UART must never overrun, and closing
//     must give the port back.
//   HEX download (2): noise arrives on an otherwise quiet line while a
//     file goes out: every byte must be echoed or still in the ring, and
//     the line must carry exactly the file.
//   ASCII download (3): a BASIC board answers each line while noise comes
//     in too: the download must end and the board get the file's lines.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "app/link_settings.h"
#include "download/download_ascii.h"
#include "download/download_hex.h"
#include "platform/host/posix/console_capture.h"
#include "platform/host/runtime/process.h"
#include "tests/virtual_pc/virtual_pc.h"
#include "serial/serial_port.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

const size_t kRingHolds = 16383;
const uint64_t kCharacterNs = 1041667;  // 10 bits at 9600 baud
const uint8_t kVector[3] = {0, 0x0C, 0x0B};
const uint8_t kMaskBit[3] = {0, 0x10, 0x08};

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint16_t word() { return uint16_t(byte() << 8 | byte()); }
};

struct Arrival {
    uint64_t time_ns;
    uint8_t byte;
};

enum class Action { delay, take };

struct Step {
    Action action;
    uint16_t amount;  // milliseconds, or bytes to take (0: all)
};

// Arrival times fall half-way between microseconds, and the program's
// clock only ever stands on whole ones, so whether a byte came before a
// take is never a tie.
struct Schedule {
    std::vector<Arrival> arrivals;
    std::vector<Step> steps;
    uint64_t cursor_ns = 0;

    void arrive(uint8_t byte, uint64_t extra_ns) {
        cursor_ns += kCharacterNs + extra_ns;
        arrivals.push_back({cursor_ns - cursor_ns % 1000 + 500, byte});
    }
};

Schedule read_driver_schedule(Input& in, uint64_t start_ns) {
    Schedule s;
    s.cursor_ns = start_ns;
    while (in.more() && s.arrivals.size() < 40000) {
        switch (in.byte() % 4) {
        case 0: {  // a run of bytes from the input
            size_t n = 1 + in.byte() % 32;
            uint64_t gap_ns = uint64_t(in.byte()) * 8000;
            for (size_t i = 0; i < n; ++i) s.arrive(in.byte(), gap_ns);
            break;
        }
        case 1: {  // a burst, long enough to fill the ring
            size_t n = 1 + in.word() % 17000;
            uint8_t first = in.byte();
            for (size_t i = 0; i < n; ++i) s.arrive(uint8_t(first + i), 0);
            break;
        }
        case 2: s.steps.push_back({Action::delay, uint16_t(in.word() % 20000)}); break;
        default: s.steps.push_back({Action::take, in.word()}); break;
        }
    }
    return s;
}

struct RingModel {
    std::deque<uint8_t> bytes;
    size_t next_arrival = 0;

    // Whatever has arrived by `now_ns` is in the ring, or was dropped.
    void catch_up(const std::vector<Arrival>& arrivals, uint64_t now_ns) {
        for (; next_arrival < arrivals.size() && arrivals[next_arrival].time_ns < now_ns; ++next_arrival)
            if (bytes.size() < kRingHolds) bytes.push_back(arrivals[next_arrival].byte);
    }
};

void take(RingModel& model, const Schedule& s, int com, uint16_t amount) {
    model.catch_up(s.arrivals, host::virtual_now_ns());
    FUZZ_CHECK((host::inspect_uart(com).lsr & 0x02) == 0, "the UART never overruns");
    for (uint32_t n = 0; amount == 0 || n < amount; ++n) {
        bool ready = serial_rx_ready() != 0;
        FUZZ_CHECK(ready == !model.bytes.empty(), "a byte is ready exactly when one is unread");
        if (!ready) break;
        FUZZ_CHECK(serial_rx_take() == model.bytes.front(), "bytes come out in order, none lost or repeated");
        model.bytes.pop_front();
    }
}

void fuzz_driver(Input& in, int com) {
    host::virtual_pc_start({});
    link_settings = LinkSettings{uint8_t(com), 9600, 8, 1, 0, 0x00E3, 0};
    serial_open();
    FUZZ_CHECK(serial_rx_ready() == 0, "nothing is ready right after the open");
    Schedule s = read_driver_schedule(in, host::virtual_now_ns());
    for (const Arrival& a : s.arrivals) host::virtual_inject(com, a.byte, a.time_ns);

    RingModel model;
    for (const Step& step : s.steps) {
        if (step.action == Action::delay) delay_ms(step.amount);
        else take(model, s, com, step.amount);
    }
    while (host::virtual_now_ns() <= s.cursor_ns) delay_ms(1000);
    take(model, s, com, 0);

    serial_close();
    host::UartRegisters uart = host::inspect_uart(com);
    FUZZ_CHECK(uart.ier == 0 && uart.mcr == 0 && (uart.lcr & 0x80) == 0, "the UART is given back quiet");
    FUZZ_CHECK((host::inspect_pic().mask & kMaskBit[com]) != 0, "the line is masked again");
    FUZZ_CHECK(host::inspect_vector(kVector[com]) == host::bios_default_handler(), "the old vector is back");
    FUZZ_CHECK(host::unexpected_interrupts() == 0, "no interrupt reached another handler");
}

// --- downloads with noise on the line --------------------------------------

std::string file_path() {
    static std::string path;
    if (path.empty()) {
        std::string name = "kivro-fuzz-receive-" + std::to_string(getpid()) + ".txt";
        path = (std::filesystem::temp_directory_path() / name).string();
        FUZZ_CHECK(path.size() < kNameBufferSize, "the temporary directory leaves room for the name");
        std::atexit([] { unlink(path.c_str()); });
    }
    return path;
}

void write_file(const std::string& text) {
    int fd = open(file_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size()), "the file can be written");
    close(fd);
}

// The file's text as the reader delivers it.
std::string text_of(const std::string& file) {
    std::string text;
    for (char c : file) {
        if (c == 0x1A) break;
        if (c != '\r') text += c;
    }
    return text;
}

std::string received(int com) {
    std::string bytes;
    for (const board::TimedByte& b : host::virtual_board(com).received()) bytes += char(b.byte);
    return bytes;
}

std::string sent(int com) {
    std::string bytes;
    for (const board::TimedByte& b : host::virtual_line_log(com)) bytes += char(b.byte);
    return bytes;
}

// Noise a character time or more apart, starting at once.
std::vector<Arrival> read_noise(Input& in) {
    std::vector<Arrival> arrivals;
    uint64_t when = 500;
    for (size_t n = in.byte() % 64; n > 0; --n) {
        when += kCharacterNs + uint64_t(in.word()) * 10000;  // up to 0.65 s apart
        arrivals.push_back({when, in.byte()});
    }
    return arrivals;
}

std::string read_file(Input& in, size_t limit) {
    std::string file(reinterpret_cast<const char*>(in.data + in.at), in.size - in.at);
    if (file.size() > limit) file.resize(limit);
    write_file(file);
    return text_of(file);
}

// Nothing on the line but the noise: every noise byte that has arrived by
// the end is either echoed during the transfer or still in the ring, in
// order, and the line carries the start command and the file without line
// ends.
void fuzz_hex_download(Input& in) {
    host::virtual_pc_start({});
    std::vector<Arrival> arrivals = read_noise(in);
    std::string text = read_file(in, 4096);
    link_settings = LinkSettings{1, 9600, 8, 1, 0, 0x00E3, 0};
    serial_open();
    for (const Arrival& a : arrivals) host::virtual_inject(1, a.byte, a.time_ns);
    char name[kNameBufferSize];
    std::snprintf(name, sizeof name, "%s", file_path().c_str());
    host::console_capture_begin();
    uint8_t result = download_hex(name);
    std::string output = host::console_capture_end();
    std::string taken = output.substr(output.find('\n') + 1);  // after "Downloading file ..."
    while (serial_rx_ready()) taken += char(serial_rx_take());
    uint64_t end_ns = host::virtual_now_ns();
    serial_close();

    std::string arrived;
    for (const Arrival& a : arrivals)
        if (a.time_ns < end_ns) arrived += char(a.byte);
    std::string expected = "l\r";
    for (char c : text)
        if (c != '\n') expected += c;
    FUZZ_CHECK(result == 0, "a HEX download sends the whole file");
    FUZZ_CHECK(taken == arrived, "every byte that arrived is echoed or still waiting, in order");
    FUZZ_CHECK(sent(1) == expected, "the line carries the start command and the file without line ends");
}

// A BASIC board answers each line while noise (with stray prompts, maybe)
// comes in as well: the download must end, and the board must get the
// file's lines in order.
void fuzz_ascii_download(Input& in) {
    board::Config config;
    config.personality = board::Personality::basic;
    host::virtual_pc_start({config, std::nullopt});
    std::vector<Arrival> arrivals = read_noise(in);
    std::string text = read_file(in, 600);  // 15 ms a byte: keep runs short
    link_settings = LinkSettings{1, 9600, 8, 1, 0, 0x00E3, 1};
    serial_open();
    for (const Arrival& a : arrivals) host::virtual_inject(1, a.byte, a.time_ns);
    char name[kNameBufferSize];
    std::snprintf(name, sizeof name, "%s", file_path().c_str());
    uint8_t result = download_ascii(name);
    serial_close();

    std::string expected;
    for (char c : text) {
        expected += c;
        if (c == '\n') expected += '\r';
    }
    std::string got = received(1);
    FUZZ_CHECK(result == 0 || result == kDownloadBoardSilent, "an ASCII download ends");
    FUZZ_CHECK(result == 0 ? got == expected : expected.compare(0, got.size(), got) == 0,
               "the board gets the file's lines, each ended by LF and CR");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Input in{data, size};
    uint8_t mode = in.byte() % 4;
    host::console_capture_begin();
    host::run_in_process([&] {
        if (mode < 2) fuzz_driver(in, mode + 1);
        else if (mode == 2) fuzz_hex_download(in);
        else fuzz_ascii_download(in);
        return 0;
    });
    host::console_capture_end();
    return 0;
}
