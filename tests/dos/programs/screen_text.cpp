// SCREEN.COM: prints the text of the 80 x 25 colour text screen, one line
// per row without its trailing blanks. A DOS kernel writes some of its own
// messages there and nowhere else ("Divide error" when it ends a program
// for a CPU fault), so a batch whose output is all redirected ends with
// this, for the test to show what the screen says.
#include "platform/dos/runtime.h"

namespace {

const uint16_t kTextScreen = 0xB800;
const uint8_t kColumns = 80;
const uint8_t kRows = 25;

}  // namespace

int program_main(int, char**) {
    for (uint8_t row = 0; row < kRows; ++row) {
        char line[kColumns];
        uint8_t length = 0;
        for (uint8_t column = 0; column < kColumns; ++column) {
            // Each cell is its character and then its colour.
            char c = static_cast<char>(far_byte(kTextScreen, static_cast<uint16_t>((row * kColumns + column) * 2)));
            line[column] = c;
            if (c != ' ' && c != '\0') length = static_cast<uint8_t>(column + 1);
        }
        console_write(line, length);
        console_char('\n');
    }
    return 0;
}
