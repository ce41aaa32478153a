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
//   HEX download (2) and ASCII download (3): the rest of the input is a
//     file sent to a simulated board while noise arrives on the line. The
//     noise may not change what reaches the board, and the download must
//     end.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "app/link_settings.h"
#include "download/download_ascii.h"
#include "download/download_hex.h"
#include "platform/host/console_capture.h"
#include "platform/host/process.h"
#include "platform/host/virtual_pc.h"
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
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        path = std::string(dir) + "/kivro-fuzz-receive-" + std::to_string(getpid()) + ".txt";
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

void fuzz_download(Input& in, bool ascii) {
    board::Config config;
    config.personality = ascii ? board::Personality::basic : board::Personality::loader;
    host::virtual_pc_start({config, std::nullopt});
    size_t noise = in.byte() % 64;
    std::vector<Arrival> arrivals;
    for (size_t i = 0; i < noise; ++i) {
        uint64_t when = uint64_t(in.word()) * 100000 + 500;  // within 6.5 s
        arrivals.push_back({when, in.byte()});
    }
    std::string file(reinterpret_cast<const char*>(in.data + in.at), in.size - in.at);
    if (ascii && file.size() > 600) file.resize(600);  // 15 ms a byte: keep runs short
    write_file(file);

    link_settings = LinkSettings{1, 9600, 8, 1, 0, 0x00E3, uint16_t(ascii ? 1 : 0)};
    serial_open();
    for (const Arrival& a : arrivals) host::virtual_inject(1, a.byte, a.time_ns);
    char name[kNameBufferSize];
    std::snprintf(name, sizeof name, "%s", file_path().c_str());
    uint8_t result = ascii ? download_ascii(name) : download_hex(name);
    serial_close();

    std::string text = text_of(file);
    if (!ascii) {
        std::string expected = "l\r";
        for (char c : text)
            if (c != '\n') expected += c;
        FUZZ_CHECK(result == 0, "a HEX download sends the whole file");
        FUZZ_CHECK(received(1) == expected, "the board gets the start command and the file without line ends");
        return;
    }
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
        else fuzz_download(in, mode == 3);
        return 0;
    });
    host::console_capture_end();
    return 0;
}
