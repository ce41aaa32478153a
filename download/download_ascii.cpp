#include "download/download_ascii.h"

#include "download/download_file.h"
#include "download/pacing_profile.h"
#include "platform/platform.h"
#include "serial/answer_reader.h"
#include "serial/echo_pass.h"
#include "serial/serial_port.h"

namespace {

// Takes and prints bytes up to and including '>'. Gives up, returning 0,
// once the board has sent nothing at all for kPromptTimeoutMs; a board that
// keeps talking keeps the wait going, up to kPromptWaitLimitMs of waiting.
uint8_t wait_for_prompt() {
    const AnswerBounds bounds = {'>', kPromptTimeoutMs, static_cast<uint32_t>(kPromptWaitLimitMs) * 1000u, 0};
    uint8_t last;
    return read_answer(bounds, last);
}

// Ends a line: the carriage return, then the board's '>'.
uint8_t finish_line() {
    delay_ms(pacing_profile.after_line_feed);
    serial_send('\r');
    if (!wait_for_prompt()) return 0;
    delay_ms(pacing_profile.after_prompt);
    return 1;
}

}  // namespace

uint8_t download_ascii(char* name) {
    FileHandle file = open_download_file(name);
    if (file == kNoFile) return kDownloadNoFile;
    progress_begin(file, name, kProgressLines);
    int16_t byte;
    while ((byte = download_file_read(file)) >= 0) {
        echo_pass();
        serial_send(static_cast<uint8_t>(byte));
        if (byte != '\n') {
            delay_ms(pacing_profile.per_byte);
        } else if (!finish_line()) {
            download_file_close(file);
            return kDownloadBoardSilent;
        }
    }
    download_file_close(file);
    if (byte == kReadFailed) return kDownloadReadFailed;
    delay_ms(pacing_profile.at_end);
    return 0;
}
