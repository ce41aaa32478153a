#include "platform/host/runtime/scroll_region_rows.h"

namespace host {

namespace {

// The cursor saved and put back (DECSC, DECRC) around everything that moves
// it: the program's output goes on where it was.
const char kSave[] = "\0337";
const char kRestore[] = "\0338";
const char kWholeScreen[] = "\0337\033[r\0338";
// A free row below the cursor's line, the cursor where it was: one line
// down (index: the screen scrolls up when the cursor is on the last row),
// then one up.
const char kRowBelow[] = "\033D\033[A";
// The same, everything below the cursor's line cleared on the way: after a
// change of the window's size the old line may be on any row below it, or
// wrapped over two. Then the rest of the cursor's own line: a screen that
// shrank may have dropped the row and left the cursor on the last one,
// where a line drawn before the program heard of it went over the
// cursor's line.
const char kClearBelow[] = "\033D\033[2K\033[J\033[A\033[K";
// The row is the screen's last, whatever the program last heard of its
// size: a terminal may change its screen before it says so (tmux does, by
// up to a quarter of a second when changes come quickly), and a row number
// of the old size would then land on the program's output above the
// cursor, where nothing takes it away again. A row past the end is the
// last one.
const char kLastRow[] = "\033[9999;1H";
// Autowrap off while the line is drawn: a line too long for a screen that
// has just narrowed is cut at its edge rather than wrapped, which at the
// last row would scroll its start up into the program's output.
const char kNoWrap[] = "\033[?7l";
const char kWrap[] = "\033[?7h";
const char kClearRest[] = "\033[K";
const char kGiveBack[] = "\033[2K\033[r";  // the row cleared, the whole screen scrolling

}  // namespace

// Rows 1 to rows - 1 scroll; setting the region puts the cursor home,
// hence the save.
std::string row_kept(int rows) {
    return kRowBelow + (kSave + ("\033[1;" + std::to_string(rows - 1) + "r")) + kRestore;
}

std::string row_shown(const std::string& line) {
    return kSave + (kLastRow + (kNoWrap + line)) + kClearRest + kWrap + kRestore;
}

std::string row_lost() { return std::string(kWholeScreen) + kClearBelow; }

std::string row_given_back() { return kSave + (kLastRow + std::string(kGiveBack)) + kRestore; }

}  // namespace host
