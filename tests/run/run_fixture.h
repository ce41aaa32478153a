// A whole run of the program's code in this process, on the virtual PC with
// a simulated board on COM1: the file, the console and the line.
#ifndef KIVRO_TESTS_RUN_RUN_FIXTURE_H
#define KIVRO_TESTS_RUN_RUN_FIXTURE_H

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "board/board.h"
#include "support/board_process.h"

namespace run_test {

const uint64_t kMs = 1000000;
const uint64_t kUs = 1000;

struct RunResult {
    int status = -1;
    std::string console;
    uint64_t ended_ns = 0;  // virtual time when the program ended
};

class RunFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A board of this personality at 9600 8N1 with the given faults.
    static board::Config board_config(board::Personality personality, board::Faults faults = {});

    // A virtual PC with `com1` at the far end of COM1 (nothing: a silent line).
    void start_pc(const std::optional<board::Config>& com1);
    void write_file(const std::string& name, const std::string& bytes);

    // run_download() for `name` on port 1 with the given line byte and mode,
    // as the program entry would call it after an accepted command line.
    RunResult run(const std::string& name, bool ascii_mode, uint16_t line_byte = 0xE3, uint8_t port = 1);

    // What reached the board on COM1 after the first handshake's CR, and
    // the bytes alone.
    std::vector<board::TimedByte> line_bytes();
    std::string line_text();

    testing_support::TempDir dir_;  // where the program runs
};

// The position of the `n`th (0-based) `byte` in `bytes`; fails the test when absent.
size_t nth(const std::vector<board::TimedByte>& bytes, uint8_t byte, int n = 0);

}  // namespace run_test

#endif
