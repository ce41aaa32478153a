// The same download over the kinds of line and clock the host build meets,
// against the exact run on the virtual clock over a wire, which is what a
// PC with its own UART does (and what the DOS build does there):
//  - a line without a wire (a pty, a socket), whose far end hears each
//    character as it starts and whose answers arrive as soon as sent;
//  - the host's clock, which wakes late from every wait and takes the real
//    clock's allowances.
// What the console shows must be the same, and the line's pace must be.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/virtual_pc/virtual_pc.h"
#include "tests/run/run_fixture.h"

namespace run_test {
namespace {

using board::Personality;

const uint64_t kChar8N1 = 1041667;  // 10 bits at 9600 baud

// `records` Intel HEX records of 16 data bytes, then the end record and
// `after_end` more line ends: each line end read after the end record is
// one more look at what the loader has answered to it.
std::string hex_file(int records, int after_end) {
    std::string file;
    for (int r = 0; r < records; ++r) {
        unsigned address = 0x100 + 16u * static_cast<unsigned>(r);
        unsigned sum = 0x10 + (address >> 8) + (address & 0xFF) + 16 * 0xA5;
        char record[64];
        std::snprintf(record, sizeof record, ":10%04X00%s%02X\n", address,
                      "A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5", (0x100 - (sum & 0xFF)) & 0xFF);
        file += record;
    }
    file += ":00000001FF\n";
    return file + std::string(static_cast<size_t>(after_end), '\n');
}

class LineKinds : public RunFixture {
protected:
    struct Outcome {
        RunResult run;
        std::vector<board::TimedByte> line;
        uint64_t waits;
    };

    enum class Kind { wire, no_wire, host_clock };

    Outcome download(Kind kind, const std::string& file) {
        start_pc(board_config(Personality::loader));
        if (kind == Kind::no_wire) host::virtual_line_without_wire(1);
        if (kind == Kind::host_clock) host::virtual_clock_as_host(kLateness);
        write_file("t.hex", file);
        Outcome o;
        o.run = run("t.hex", false);
        o.line = line_bytes();
        o.waits = host::virtual_waits();
        return o;
    }

    static const uint64_t kLateness = 30000;  // how late the host clock wakes
};

// The loader answers the end record as the transfer ends. The program
// looks at what came in once for every line end it reads after the end
// record; a receiver that took the answer in sooner than the line allows
// shows some of it where the PC shows none, or more of it.
TEST_F(LineKinds, ThePtyLikeLineShowsWhatTheWireShows) {
    for (int after_end : {0, 1, 2, 3}) {
        std::string file = hex_file(2, after_end);
        Outcome wire = download(Kind::wire, file);
        Outcome pty = download(Kind::no_wire, file);
        EXPECT_EQ(wire.run.status, 0) << after_end;
        EXPECT_EQ(pty.run.console, wire.run.console) << after_end << " line ends after the end record";
    }
}

// On the host's clock, late by 30 us at every wake-up, the line keeps the
// exact run's pace: the characters of a record go back to back, as the
// holding register keeps one ready, and the program's lead over the line
// is kept, so the next record starts as soon; the program wakes once a
// byte; and the final handshake still finds its answer.
TEST_F(LineKinds, TheHostClockKeepsTheLinesPaceWithOneWakeUpAByte) {
    const int records = 20;
    std::string file = hex_file(records, 0);
    Outcome exact = download(Kind::wire, file);
    Outcome host = download(Kind::host_clock, file);
    ASSERT_EQ(host.run.status, 0);
    EXPECT_EQ(host.run.console, exact.run.console);
    ASSERT_EQ(host.line.size(), exact.line.size());
    size_t back_to_back = 0;
    for (size_t i = 1; i < exact.line.size(); ++i) {
        if (exact.line[i].time_ns - exact.line[i - 1].time_ns != kChar8N1) continue;
        ++back_to_back;
        EXPECT_EQ(host.line[i].time_ns - host.line[i - 1].time_ns, kChar8N1) << i;
    }
    EXPECT_GT(back_to_back, exact.line.size() * 9 / 10);
    for (int r = 1; r <= records; ++r) {
        size_t colon = nth(exact.line, ':', r);
        EXPECT_EQ(host.line[colon].time_ns - exact.line[colon].time_ns, host.line[2].time_ns - exact.line[2].time_ns)
            << "record " << r << " starts as soon after the first";
    }
    // One for each byte and each line feed read, a few for the handshakes.
    EXPECT_LE(host.waits, exact.line.size() + records + 10) << "exact clock: " << exact.waits;
    // Late wake-ups are not made up: where the line falls idle (a record's
    // end, the handshakes) each costs its lateness, and no more.
    uint64_t allowed = (records + 10) * kLateness;
    EXPECT_LE(host.run.ended_ns, exact.run.ended_ns + allowed);
}

}  // namespace
}  // namespace run_test
