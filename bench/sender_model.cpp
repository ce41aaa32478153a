#include "bench/sender_model.h"

#include <algorithm>

namespace bench {

namespace {

// The board's own transmitter: when its line is free, and when its latest
// '>' has gone out.
struct BoardAnswers {
    double line_free_ms = 0;
    double prompt_ms = 0;

    void answer(const LineModel& line, double received_ms, int characters, bool ends_in_prompt) {
        double start = std::max(received_ms + line.answer_ms, line_free_ms);
        line_free_ms = start + characters * line.character_ms;
        if (ends_in_prompt) prompt_ms = line_free_ms;
    }
};

}  // namespace

IdealRun ideal_run(const std::vector<Step>& script, const LineModel& line) {
    IdealRun run;
    BoardAnswers board;
    double now = 0;
    double transmitter_free = 0;
    for (const Step& step : script) {
        switch (step.kind) {
        case Step::send:
            if (line.held_to_line) now = std::max(now, transmitter_free);
            transmitter_free = now + line.character_ms;
            run.bytes += static_cast<char>(step.byte);
            run.at_ms.push_back(now);
            if (line.basic_board && step.byte == '\r') board.answer(line, now, 3, true);
            else if (line.basic_board && step.byte != '\n') board.answer(line, now, 1, false);
            break;
        case Step::pause: now += step.ms; break;
        case Step::await_prompt: now = std::max(now, board.prompt_ms); break;
        }
    }
    run.total_ms = now;
    return run;
}

void add_send(std::vector<Step>& script, uint8_t byte) { script.push_back({Step::send, byte, 0}); }

void add_pause(std::vector<Step>& script, double ms) { script.push_back({Step::pause, 0, ms}); }

void add_handshake(std::vector<Step>& script, double wait_ms) {
    add_send(script, '\r');
    add_pause(script, wait_ms);
    add_pause(script, 10);
}

void add_hex_download(std::vector<Step>& script, const std::string& file) {
    add_send(script, 'l');
    add_pause(script, 1);
    add_send(script, '\r');
    add_pause(script, 1);
    for (char c : file) {
        if (c != '\n') add_send(script, static_cast<uint8_t>(c));
        add_pause(script, 1);
    }
    add_pause(script, 5);
}

void add_ascii_download(std::vector<Step>& script, const std::string& file, const AsciiPauses& pauses) {
    for (char c : file) {
        add_send(script, static_cast<uint8_t>(c));
        if (c != '\n') {
            add_pause(script, pauses.per_byte);
            continue;
        }
        add_pause(script, pauses.after_line_feed);
        add_send(script, '\r');
        script.push_back({Step::await_prompt, 0, 0});
        add_pause(script, pauses.after_prompt);
    }
    add_pause(script, pauses.at_end);
}

void add_peer_send(std::vector<Step>& script, const std::string& file, double character_ms, double line_ms,
                   bool keep_line_feeds) {
    for (char c : file) {
        if (c == '\n' && !keep_line_feeds) {
            add_send(script, '\r');
            add_pause(script, character_ms);
        }
        add_send(script, static_cast<uint8_t>(c));
        add_pause(script, character_ms);
        if (c == '\n') add_pause(script, line_ms);
    }
}

}  // namespace bench
