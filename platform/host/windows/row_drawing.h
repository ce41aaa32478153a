// How the progress line's row is drawn on a Windows console: with the
// terminal's own sequences where the console takes them (virtual terminal
// processing: Windows 10 and later, Windows Terminal), else with the
// console's own calls. Called on the program's thread; what reaches the
// console goes through the writer thread, in order with the program's text.
#ifndef KIVRO_PLATFORM_HOST_WINDOWS_ROW_DRAWING_H
#define KIVRO_PLATFORM_HOST_WINDOWS_ROW_DRAWING_H

#include <windows.h>

#include <memory>
#include <string>

namespace host {

class RowDrawing {
public:
    virtual ~RowDrawing() = default;
    // Before the first row, and after the last: the console's settings for
    // the drawing taken, then put back. False when it cannot draw now.
    virtual bool begin() = 0;
    virtual void end() = 0;
    // The bottom row of a window `rows` high kept apart, the rest scrolling
    // above it.
    virtual void keep(int rows) = 0;
    // `line` padded with spaces to the row's width: nothing of a longer
    // one before it stays.
    virtual void show(int rows, const std::string& line) = 0;
    // The window changed its size under the row: the old line gone from
    // wherever it is below the cursor's line, the whole window scrolling.
    virtual void lose() = 0;
    // The line gone, and the row the screen's again.
    virtual void give_back(int rows) = 0;
};

// For a console whose output mode, found as `mode`, takes virtual
// terminal processing.
std::unique_ptr<RowDrawing> sequence_row_drawing(HANDLE out, DWORD mode);
std::unique_ptr<RowDrawing> console_calls_row_drawing(HANDLE out);

}  // namespace host

#endif
