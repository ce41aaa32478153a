// Figures for the real clock of the software PC: how late delay_ms ends,
// how evenly serial_send paces a line, and the CPU each of them costs.
// Prints; asserts nothing. Run: host_timing_bench
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "app/link_settings.h"
#include "platform/host/pc/machine_slot.h"
#include "platform/host/posix/real_time.h"
#include "platform/platform.h"
#include "serial/serial_port.h"

namespace {

// Measures timing against a pseudo terminal that stands in for COM1. main names the pty's slave
// side in KIVRO_COM1 and starts a thread that empties the master side, before use_host_lines and
// serial_open. Each measuring function reads wall and CPU time around its loop, collects samples
// in microseconds and hands them to print_spread. The CPU share covers the whole process, so the
// draining thread counts too.
double cpu_seconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Takes the samples by value, so sorting leaves the caller's order alone. It needs at least one
// sample. The p99 index rounds down: 500 samples give us[495], while 20 give us[19], the same as
// the maximum.
void print_spread(const char* what, std::vector<double> us, double wall_s, double cpu_s) {
    std::sort(us.begin(), us.end());
    size_t n = us.size();
    printf("%-34s n=%4zu  min %7.1f  median %7.1f  p99 %7.1f  max %7.1f us   cpu %4.1f%%\n", what, n, us[0],
           us[n / 2], us[n * 99 / 100], us[n - 1], 100.0 * cpu_s / wall_s);
}

void delay_lateness(uint16_t ms, int count) {
    std::vector<double> late;
    double cpu = cpu_seconds();
    uint64_t begin = host::monotonic_ns();
    for (int i = 0; i < count; ++i) {
        uint64_t start = host::monotonic_ns();
        delay_ms(ms);
        late.push_back(static_cast<double>(host::monotonic_ns() - start - ms * 1000000ull) / 1000.0);
    }
    char what[64];
    snprintf(what, sizeof what, "delay_ms(%u) lateness", ms);
    print_spread(what, late, static_cast<double>(host::monotonic_ns() - begin) / 1e9, cpu_seconds() - cpu);
}

// Gaps between successive sends, against the character time; with a pause
// after each byte as the downloads make.
void send_pacing(uint16_t pause_ms, int count, double character_us) {
    std::vector<double> error;
    double cpu = cpu_seconds();
    uint64_t begin = host::monotonic_ns();
    uint64_t last = 0;
    for (int i = 0; i < count; ++i) {
        serial_send('U');
        uint64_t now = host::monotonic_ns();
        // The first send has no predecessor, so count sends give count - 1 samples.
        if (last != 0) {
            // The slower of line and pause sets the period: a 1 ms pause fits within a character
            // of 1041.667 us, so 1041.667 is still expected.
            double expected = pause_ms == 0 ? character_us : std::max(character_us, pause_ms * 1000.0);
            error.push_back(static_cast<double>(now - last) / 1000.0 - expected);
        }
        last = now;
        if (pause_ms > 0) delay_ms(pause_ms);
    }
    char what[64];
    snprintf(what, sizeof what, "send period error, pause %u ms", pause_ms);
    print_spread(what, error, static_cast<double>(host::monotonic_ns() - begin) / 1e9, cpu_seconds() - cpu);
}

}  // namespace

int main() {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master);
    unlockpt(master);
    setenv("KIVRO_COM1", ptsname(master), 1);
    std::atomic<bool> done{false};
    std::thread drain([&] {
        char buffer[256];
        while (!done.load()) {
            // The 20 ms timeout lets the thread notice done when no bytes arrive.
            pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, 20) > 0 && read(master, buffer, sizeof buffer) < 0) return;
        }
    });
    host::use_host_lines();
    delay_lateness(1, 500);
    delay_lateness(10, 100);
    delay_lateness(50, 20);
    // 9600 baud with 8 data bits, no parity and 1 stop bit makes ten bits a character, hence the
    // 1041.667 us passed below.
    link_settings = LinkSettings{1, 9600, 8, 1, 0, 0xE3, 0};
    serial_open();
    send_pacing(0, 500, 1041.667);
    send_pacing(1, 300, 1041.667);
    serial_close();
    // Set only after serial_close, so the master side is still being read while the port closes.
    done.store(true);
    drain.join();
    // Pushes the figures out here, so they do not depend on how platform_exit ends the process.
    fflush(stdout);
    platform_exit(0);  // gives the pty back
}
