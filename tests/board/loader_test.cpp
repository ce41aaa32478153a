// The loader's records: what it stores, what it refuses and how it says so.
#include <gtest/gtest.h>

#include "board/memory_image.h"
#include "tests/board/exchange.h"

namespace board_test {
namespace {

// Loads `records` after the start command and returns everything the
// board said after it.
std::string load(board::Board& b, const std::string& records) {
    uint64_t t = send(b, "l\r", 1 * kMs, 1 * kMs);
    send(b, records, t + 1 * kMs, 1 * kMs);
    return text_of(drain(b));
}

const std::string kEof = ":00000001FF";
const std::string kEmptyImage = kEof + "\n";

// Each case's records go out after the start command and before the end
// record; the board's answers and then its memory, as canonical records
// before the end record, must follow.
TEST(LoaderRecords, WhatTheBoardSaysAndStores) {
    auto bad = [](const char* words) { return std::string("\r\n") + words + "\r\n\r\n*"; };
    struct Case {
        const char* name;
        std::string records;
        std::string said;
        std::string stored;
    } cases[] = {
        // A bad record is reported, skipped, and the load goes on.
        {"checksum", ":03001000010203E8", bad("CHECKSUM ERROR"), ""},
        {"not a hex digit", ":0300100001G203E7", bad("BAD HEX DIGIT"), ""},
        {"unknown type", ":00000007F9", bad("BAD RECORD TYPE"), ""},
        {"cut short by the next record", ":03001000010203", bad("LENGTH ERROR"), ""},
        {"cut short by a line end", ":030010\r\n", bad("LENGTH ERROR"), ""},
        {"wrong count for its type", ":0100000100FE", bad("LENGTH ERROR"), ""},
        {"runs past 64 KB", ":02FFFF00AABB9B", bad("ADDRESS ERROR"), ""},
        {"under a linear base past 64 KB", ":020000040001F9:0100000055AA", bad("ADDRESS ERROR"), ""},
        {"under a segment base past 64 KB", ":020000021000EC:0100000055AA", bad("ADDRESS ERROR"), ""},
        {"every bad record on its own", ":03001000010203E8:00000007F9:01002000558A",
         "\r\nCHECKSUM ERROR\r\n\r\nBAD RECORD TYPE\r\n\r\n*", ":01002000558A\n"},
        {"line ends and noise between records", ":03001000010203E7\r\n\n:01002000558A\r\n", "\r\n*",
         ":03001000010203E7\n:01002000558A\n"},
        // Segment 0100h puts offset 0 at 1000h; a linear base of 0 goes back
        // to plain offsets; the start address is kept for the report.
        {"base addresses and the start address",
         ":020000020100FB:0100000055AA:020000040000FA:010020006679:0400000300001234B3", "\r\n*",
         ":010020006679\n:01100000559A\n:0400000300001234B3\n"},
        {"lower-case digits", ":010020005a85", "\r\n*", ":010020005A85\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board::Board b(board::Config{});
        EXPECT_EQ(load(b, c.records + kEof), c.said);
        EXPECT_EQ(b.memory_as_hex(), c.stored + kEmptyImage);
    }
}

TEST(LoaderRecords, NoEndOfFileLeavesTheBoardLoading) {
    board::Board b(board::Config{});
    EXPECT_EQ(load(b, ":01002000558A\r"), "");  // the PC's closing CR is one more line end
    send(b, kEof + "\r", 100 * kMs, 1 * kMs);
    EXPECT_EQ(text_of(drain(b)), "\r\n*\r\n*");
}

TEST(LoaderCommands, PromptAndUnknownCommand) {
    board::Board b(board::Config{});
    send(b, "\n\rx\r", 1 * kMs, 1 * kMs);
    EXPECT_EQ(text_of(drain(b)), "\r\n*\r\nWHAT?\r\n*");
}

TEST(MemoryImage, CanonicalHexInAddressOrder) {
    board::MemoryImage m;
    for (uint16_t a = 0x0110; a < 0x0124; ++a) m.write(a, static_cast<uint8_t>(a));  // 20 bytes
    m.write(0x0002, 0xAA);
    m.write(0x0002, 0xBB);  // the last write wins
    m.write(0xFFFF, 0x01);
    EXPECT_EQ(m.as_hex(),
              ":01000200BB42\n"
              ":10011000101112131415161718191A1B1C1D1E1F67\n"
              ":040120002021222355\n"
              ":01FFFF000100\n"
              ":00000001FF\n");
}

TEST(MemoryImage, BinaryFromLowestToHighestWithHolesErased) {
    board::MemoryImage m;
    std::vector<uint8_t> bytes;
    uint32_t first = 99;
    EXPECT_FALSE(m.as_binary(bytes, first));
    m.write(0x0100, 0x11);
    m.write(0x0103, 0x44);
    ASSERT_TRUE(m.as_binary(bytes, first));
    EXPECT_EQ(first, 0x0100u);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x11, 0xFF, 0xFF, 0x44}));
}

}  // namespace
}  // namespace board_test
