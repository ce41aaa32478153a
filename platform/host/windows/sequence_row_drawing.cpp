// The row kept apart with a scroll region, by the same sequences as on a
// terminal (scroll_region_rows.h): a console with virtual terminal
// processing carries them out as one does.
#include "platform/host/runtime/scroll_region_rows.h"
#include "platform/host/windows/console_writer.h"
#include "platform/host/windows/row_drawing.h"

namespace host {

namespace {

// As they are: never shown in a visible form as the board's bytes are.
void send(std::string sequence) {
    console_writer_run([sequence = std::move(sequence)] { console_writer_out(sequence.data(), sequence.size()); });
}

class SequenceRow final : public RowDrawing {
public:
    SequenceRow(HANDLE out, DWORD mode) : out_(out), mode_(mode) {}

    // Only while the row is up: the program's text never holds a control
    // character that the console would act on, but the shell after it may
    // not expect the mode.
    bool begin() override { return SetConsoleMode(out_, mode_ | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0; }

    void end() override {
        HANDLE out = out_;
        DWORD mode = mode_;
        console_writer_run([out, mode] { SetConsoleMode(out, mode); });  // after the sequences before it
    }

    void keep(int rows) override { send(row_kept(rows)); }

    // On the last row whatever size the window had when it was last looked
    // at, as on a terminal.
    void show(int, const std::string& line) override { send(row_shown(line)); }

    void lose() override { send(row_lost()); }

    void give_back(int) override { send(row_given_back()); }

private:
    HANDLE out_;
    DWORD mode_;
};

}  // namespace

std::unique_ptr<RowDrawing> sequence_row_drawing(HANDLE out, DWORD mode) {
    return std::make_unique<SequenceRow>(out, mode);
}

}  // namespace host
