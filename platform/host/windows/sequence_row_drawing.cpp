// The row kept apart with a scroll region, by the same sequences as on a
// terminal: a console with virtual terminal processing carries them out as
// one does.
#include "platform/host/windows/console_writer.h"
#include "platform/host/windows/row_drawing.h"

namespace host {

namespace {

// The cursor saved and put back (DECSC, DECRC) around everything that
// moves it: the program's output goes on where it was.
const char kSave[] = "\0337";
const char kRestore[] = "\0338";
// A free row below the cursor's line, the cursor where it was: index (the
// window scrolls up when the cursor is on its last row), then one up.
const char kRowBelow[] = "\033D\033[A";
// The scroll region gone, and everything below the cursor's line cleared:
// after a change of the window's size the old line may be on any row below
// it, or wrapped over two.
const char kWholeWindowCleared[] = "\0337\033[r\0338\033D\033[2K\033[J\033[A";

std::string go_to_row(int row) { return "\033[" + std::to_string(row) + ";1H"; }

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

    // Setting the region puts the cursor home, hence the save.
    void keep(int rows) override {
        send(kRowBelow + (kSave + ("\033[1;" + std::to_string(rows - 1) + "r")) + kRestore);
    }

    void show(int rows, const std::string& line) override { send(kSave + go_to_row(rows) + line + kRestore); }

    void lose() override { send(kWholeWindowCleared); }

    void give_back(int rows) override { send(kSave + go_to_row(rows) + "\033[2K\033[r" + kRestore); }

private:
    HANDLE out_;
    DWORD mode_;
};

}  // namespace

std::unique_ptr<RowDrawing> sequence_row_drawing(HANDLE out, DWORD mode) {
    return std::make_unique<SequenceRow>(out, mode);
}

}  // namespace host
