// The 8259 model on its own: the initialisation sequence and the end of
// interrupt and priority commands, as a program writes them.
#include <gtest/gtest.h>

#include <vector>

#include "platform/host/pc/pic_8259.h"

namespace {

using host::Pic8259;

const uint16_t kCommand = 0x20, kData = 0x21;

// A request on `irq`: a rising edge, the line staying high.
void raise(Pic8259& pic, uint8_t irq) {
    pic.set_line(irq, false);
    pic.set_line(irq, true);
}

struct EoiCase {
    const char* what;
    uint8_t ocw2;            // written while IRQ 4 is in service
    uint8_t in_service;      // afterwards
    int first_of_3_and_5;    // the vector taken when IRQ 3 and 5 then request
};

TEST(Pic8259, EachEndOfInterruptFormEndsItsLevelOrNone) {
    const std::vector<EoiCase> cases = {
        {"non-specific", 0x20, 0x00, 0x0B},
        {"specific, the right level", 0x64, 0x00, 0x0B},
        {"specific, another level: IRQ 4 stays in service", 0x63, 0x10, 0x0B},
        {"rotate on non-specific: IRQ 4 goes last, 5 first", 0xA0, 0x00, 0x0D},
        {"rotate on specific", 0xE4, 0x00, 0x0D},
        {"no operation", 0x40, 0x10, 0x0B},
        {"set priority, IRQ 2 lowest: 3 first, 4 still in service", 0xC2, 0x10, 0x0B},
        {"set priority, IRQ 3 lowest: 4 in service holds 5 and 3 off", 0xC3, 0x10, -1},
    };
    for (const EoiCase& c : cases) {
        Pic8259 pic;
        pic.write(kData, 0x00);
        raise(pic, 4);
        ASSERT_EQ(pic.acknowledge(), 0x0C) << c.what;
        pic.write(kCommand, c.ocw2);
        EXPECT_EQ(pic.inspect().in_service, c.in_service) << c.what;
        raise(pic, 5);
        raise(pic, 3);
        EXPECT_EQ(pic.acknowledge(), c.first_of_3_and_5) << c.what;
    }
}

struct InitCase {
    const char* what;
    std::vector<uint8_t> words;  // ICW1 at 0x20, then each at 0x21
    uint8_t mask_after;          // ICW1 clears it; the ICWs do not land in it
    int vector_of_irq4;
    bool in_service_after;       // after IRQ 4 is acknowledged
};

TEST(Pic8259, InitialisationWordsAreNotTakenForTheMask) {
    const std::vector<InitCase> cases = {
        {"the BIOS's: single, ICW4 (8086 mode)", {0x13, 0x08, 0x01}, 0x00, 0x0C, true},
        {"cascade: ICW3 comes before ICW4", {0x11, 0x50, 0x04, 0x01}, 0x00, 0x54, true},
        {"single, no ICW4", {0x12, 0x70}, 0x00, 0x74, true},
        {"automatic end of interrupt", {0x13, 0x08, 0x03}, 0x00, 0x0C, false},
        {"then OCW1 is the mask again", {0x13, 0x08, 0x01, 0xFF}, 0xFF, -1, false},
    };
    for (const InitCase& c : cases) {
        Pic8259 pic;
        pic.write(kCommand, c.words[0]);
        for (size_t i = 1; i < c.words.size(); ++i) pic.write(kData, c.words[i]);
        EXPECT_EQ(pic.read(kData), c.mask_after) << c.what;
        raise(pic, 4);
        EXPECT_EQ(pic.acknowledge(), c.vector_of_irq4) << c.what;
        EXPECT_EQ(pic.inspect().in_service != 0, c.in_service_after) << c.what;
    }
}

// A level-triggered line still high after its end of interrupt requests
// again; an edge-triggered one must fall and rise first.
TEST(Pic8259, LevelTriggeringRequestsAgainWhileTheLineIsHigh) {
    for (bool level : {false, true}) {
        Pic8259 pic;
        pic.write(kCommand, level ? 0x1B : 0x13);
        pic.write(kData, 0x08);
        pic.write(kData, 0x01);
        pic.set_line(4, true);
        EXPECT_EQ(pic.acknowledge(), 0x0C) << level;
        EXPECT_EQ(pic.acknowledge(), -1) << level << ": in service";
        pic.write(kCommand, 0x20);
        EXPECT_EQ(pic.acknowledge(), level ? 0x0C : -1) << level;
    }
}

}  // namespace
