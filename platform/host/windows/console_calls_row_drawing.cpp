// The console-calls row run where the console's output is written: on the
// writer thread, in order with the program's text, which passes through
// it while the row is up. Only the writer thread's jobs touch the row.
#include <memory>

#include "platform/host/windows/console_calls_row.h"
#include "platform/host/windows/console_writer.h"
#include "platform/host/windows/row_drawing.h"

namespace host {

namespace {

class CallsDrawing final : public RowDrawing {
public:
    explicit CallsDrawing(HANDLE out) : row_(std::make_shared<ConsoleCallsRow>(out)) {}

    bool begin() override {
        std::shared_ptr<ConsoleCallsRow> row = row_;
        console_writer_run([row] {
            console_writer_divert([row](const std::string& text) {
                row->write_text(text, [](const std::string& t) { console_writer_out(t.data(), t.size()); });
            });
        });
        return true;
    }

    void end() override {
        console_writer_run([] { console_writer_divert(nullptr); });
    }

    void keep(int) override { on_writer([](ConsoleCallsRow& row) { row.keep(); }); }

    void show(int, const std::string& line) override {
        on_writer([line](ConsoleCallsRow& row) { row.show(line); });
    }

    void lose() override { on_writer([](ConsoleCallsRow& row) { row.lose(); }); }

    void give_back(int) override { on_writer([](ConsoleCallsRow& row) { row.give_back(); }); }

private:
    void on_writer(std::function<void(ConsoleCallsRow&)> call) {
        std::shared_ptr<ConsoleCallsRow> row = row_;
        console_writer_run([row, call = std::move(call)] { call(*row); });
    }

    std::shared_ptr<ConsoleCallsRow> row_;
};

}  // namespace

std::unique_ptr<RowDrawing> console_calls_row_drawing(HANDLE out) { return std::make_unique<CallsDrawing>(out); }

}  // namespace host
