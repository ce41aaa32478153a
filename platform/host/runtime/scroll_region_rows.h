// The progress line's row kept apart from the program's output by a scroll
// region: the terminal's sequences for each step, the same on a Linux
// terminal and on a Windows console with virtual terminal processing.
// Every one leaves the cursor where the program's output goes on.
#ifndef KIVRO_PLATFORM_HOST_RUNTIME_SCROLL_REGION_ROWS_H
#define KIVRO_PLATFORM_HOST_RUNTIME_SCROLL_REGION_ROWS_H

#include <string>

namespace host {

// A free row below the cursor's line, and the rows above it scrolling.
std::string row_kept(int rows);
// `line` on the row, cut at the screen's edge, the rest of the row cleared.
std::string row_shown(const std::string& line);
// The region gone and the old line cleared wherever a change of the
// screen's size has put it.
std::string row_lost();
// The row cleared and the whole screen scrolling again.
std::string row_given_back();

}  // namespace host

#endif
