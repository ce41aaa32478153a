// The progress line's row on a console without virtual terminal
// processing, drawn with the console's own calls: the window's bottom row,
// kept below the cursor's line by scrolling the window down (the buffer's
// text up, at its end) as the text comes down to it. The program's text
// passes through write_text, which clears the row before text that may
// reach it and draws it again below.
//
// Works on any screen buffer, on whatever thread calls it; the program
// calls it on the console's writer thread alone.
#ifndef KIVRO_PLATFORM_HOST_WINDOWS_CONSOLE_CALLS_ROW_H
#define KIVRO_PLATFORM_HOST_WINDOWS_CONSOLE_CALLS_ROW_H

#include <windows.h>

#include <functional>
#include <string>

namespace host {

class ConsoleCallsRow {
public:
    explicit ConsoleCallsRow(HANDLE out) : out_(out) {}

    // A row below the cursor's line, at the bottom of the window.
    void keep();
    void show(const std::string& line);
    // `text`, written by `write` to the same screen buffer.
    void write_text(const std::string& text, const std::function<void(const std::string&)>& write);
    // After a change of the window's size: everything below the cursor's
    // line cleared, the old line with it; no row.
    void lose();
    // The line cleared; no row.
    void give_back();

private:
    void place();
    void draw();
    void clear(SHORT first, SHORT last);

    HANDLE out_;
    SHORT row_ = -1;  // the buffer's row the line is on; -1: none
    std::string line_;
    // The buffer as last asked, its cursor then moved on by the text since:
    // never above or left of the real one, so that each piece of text need
    // not ask the console where it is (a round trip to its host).
    CONSOLE_SCREEN_BUFFER_INFO known_ = {};
};

}  // namespace host

#endif
