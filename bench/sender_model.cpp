#include "bench/sender_model.h"

#include <algorithm>
#include <cmath>

#include "board/adapter_hold.h"

namespace bench {

namespace {

// The board's own transmitter: when its line is free, when its latest '>'
// has gone out, and every byte it sent.
struct BoardAnswers {
    double line_free_ms = 0;
    double prompt_ms = 0;
    std::vector<double> complete_ms;  // when each byte's stop bit ended
    std::vector<bool> prompt;         // whether it was a prompt

    void answer(const LineModel& line, double received_ms, int characters, bool ends_in_prompt) {
        double start = std::max(received_ms + line.answer_ms, line_free_ms);
        for (int i = 1; i <= characters; ++i) {
            complete_ms.push_back(start + i * line.character_ms);
            prompt.push_back(ends_in_prompt && i == characters);
        }
        line_free_ms = start + characters * line.character_ms;
        if (ends_in_prompt) prompt_ms = line_free_ms;
    }

    // When each byte sent so far enters the UART: as the adapter passes it
    // on, a character after it reaches the host (a pty has no wire to have
    // taken that time), and no sooner than a character after the one
    // before.
    std::vector<double> entered_ms(const LineModel& line) const {
        board::AdapterHold hold(static_cast<uint64_t>(std::llround(line.latency_ms * 1e6)));
        for (double t : complete_ms) hold.take(0, static_cast<uint64_t>(std::llround(t * 1e6)));
        std::vector<double> entered;
        for (double free = 0; !hold.empty(); hold.pop()) {
            double at = std::max(static_cast<double>(hold.front().time_ns) / 1e6 + line.character_ms, free);
            entered.push_back(at);
            free = at + line.character_ms;
        }
        return entered;
    }

    // When a handshake that sent its CR at `sent_ms` has its answer: the
    // first prompt to come in after it, and the line quiet for two
    // characters after that; 0 when none comes.
    double answered_ms(const LineModel& line, double sent_ms) const {
        std::vector<double> entered = entered_ms(line);
        double quiet = 2 * line.character_ms;
        for (size_t i = 0; i < entered.size(); ++i) {
            if (!prompt[i] || entered[i] < sent_ms) continue;
            double last = entered[i];
            for (size_t j = i + 1; j < entered.size() && entered[j] < last + quiet; ++j) last = entered[j];
            return last + quiet;
        }
        return 0;
    }
};

}  // namespace

IdealRun ideal_run(const std::vector<Step>& script, const LineModel& line) {
    IdealRun run;
    BoardAnswers board;
    double now = 0;
    double shift_free = 0;  // when the shift register's character ends
    double thre = 0;        // when THR is free for the next byte
    double sent = 0;        // when the last send reached the board
    for (const Step& step : script) {
        double at = now;
        switch (step.kind) {
        case Step::send:
            if (line.held_to_line) {
                now = std::max(now, thre);
                at = std::max(now, shift_free);
                shift_free = at + line.character_ms;
                thre = at + line.bit_ms;
            }
            sent = at;
            run.bytes += static_cast<char>(step.byte);
            run.at_ms.push_back(at);
            if (step.prompted || (line.basic_board && step.byte == '\r')) board.answer(line, at, 3, true);
            else if (line.basic_board && step.byte != '\n') board.answer(line, at, 1, false);
            break;
        case Step::pause: now += step.ms; break;
        // The software PC's receiver takes the prompt a character time after
        // it reaches the host: a pty has no wire to have taken that time.
        case Step::await_prompt: now = std::max(now, board.prompt_ms + line.character_ms); break;
        case Step::await_answer: now = std::max(now + step.ms, board.answered_ms(line, sent)); break;
        }
    }
    run.total_ms = now;
    return run;
}

void add_send(std::vector<Step>& script, uint8_t byte) { script.push_back({Step::send, byte, 0}); }

void add_pause(std::vector<Step>& script, double ms) { script.push_back({Step::pause, 0, ms}); }

void add_handshake(std::vector<Step>& script, double wait_ms) {
    script.push_back({Step::send, '\r', 0, true});
    script.push_back({Step::await_answer, 0, wait_ms});
    add_pause(script, 10);
}

// The file's last byte ends its end record: the loader's prompt comes back.
void add_hex_download(std::vector<Step>& script, const std::string& file) {
    add_send(script, 'l');
    add_pause(script, 1);
    add_send(script, '\r');
    add_pause(script, 1);
    size_t last_send = script.size();
    for (char c : file) {
        if (c != '\n') {
            last_send = script.size();
            add_send(script, static_cast<uint8_t>(c));
        }
        add_pause(script, 1);
    }
    if (last_send < script.size()) script[last_send].prompted = true;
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
