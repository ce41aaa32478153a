// A UART's line on the virtual clock, for tests: the simulated board
// in-process, or nothing at all (a silent line). Every character the UART
// sends is logged with the time its stop bit ended; the board gets it at
// that time and its answers come back at the times it gives them, or as a
// USB adapter passes them on, when the line has a latency.
#ifndef KIVRO_TESTS_VIRTUAL_PC_VIRTUAL_LINE_H
#define KIVRO_TESTS_VIRTUAL_PC_VIRTUAL_LINE_H

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "board/adapter_hold.h"
#include "board/board.h"
#include "platform/host/pc/line_backend.h"
#include "tests/virtual_pc/virtual_time.h"

namespace host {

class VirtualLine final : public LineBackend, public VirtualEventSource {
public:
    explicit VirtualLine(const std::optional<board::Config>& board_config);

    // Where the board's bytes go when they arrive.
    void connect(std::function<void(uint8_t)> deliver) { deliver_ = std::move(deliver); }

    std::string name() const override { return board_ ? "the simulated board" : "an empty line"; }
    bool open(const UartFrame&, const LineEvents&, std::string&) override { return true; }
    bool configure(const UartFrame&, std::string&) override { return true; }
    void set_modem_lines(bool, bool) override {}
    void transmit(uint8_t byte, uint64_t done_ns) override;
    void close() override {}
    uint64_t answer_allowance_ns() override { return allowance_ns_; }
    void set_answer_allowance(uint64_t ns) { allowance_ns_ = ns; }
    void set_latency(uint64_t ns) { hold_ = board::AdapterHold(ns); }

    bool next_event_ns(uint64_t& when) override;
    void fire(uint64_t now_ns) override;

    board::Board* board() { return board_.get(); }
    const std::vector<board::TimedByte>& sent() const { return sent_; }

private:
    uint64_t next_delivery_ns() const;

    std::unique_ptr<board::Board> board_;
    std::vector<board::TimedByte> sent_;
    board::AdapterHold hold_{0};  // the board's bytes on their way to the UART
    uint64_t uart_free_ns_ = 0;   // when the UART can take the next one
    std::function<void(uint8_t)> deliver_;
    uint64_t allowance_ns_ = 0;  // none: the board is as near as a PC's own UART
};

}  // namespace host

#endif
