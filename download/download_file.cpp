#include "download/download_file.h"

#include "platform/text.h"

namespace {

const uint8_t kCarriageReturn = 0x0D;
const uint8_t kCtrlZ = 0x1A;

// One file is open at a time; its bytes come in blocks.
struct TextReader {
    uint8_t block[512];
    uint16_t length;
    uint16_t position;
    bool ended;
    const char* name;  // as completed, for the read error's message
};

TextReader reader;

// A dot in a directory's name does not count: ../boards/blink is completed
// as blink is.
bool last_part_has_dot(const char* name) {
    bool dot = false;
    for (; *name != '\0'; ++name) {
        if (is_path_separator(*name)) dot = false;
        else if (*name == '.') dot = true;
    }
    return dot;
}

// Completes the name in place; false when the completed name would not fit.
bool complete_name(char* name) {
    if (last_part_has_dot(name)) return true;
    uint16_t length = text_length(name);
    if (length + 4 >= kNameBufferSize) return false;
    text_copy(name + length, static_cast<uint16_t>(kNameBufferSize - length), ".hex");
    return true;
}

void say_file(const char* before, const char* name) {
    console_text(before);
    console_text(name);
    console_text("\"\n");
}

// The next raw byte, kEndOfFile, or kReadFailed. The failure cuts the
// transfer short like an interruption, and is shown on a line of its own
// the same way.
int16_t next_raw_byte(FileHandle file) {
    if (reader.position == reader.length) {
        int16_t n = reader.ended ? 0 : file_read(file, reader.block, sizeof reader.block);
        if (n <= 0) {
            reader.ended = true;
            if (n == 0) return kEndOfFile;
            progress_end();  // the message has the whole screen
            say_file("\nERROR - cannot read file \"", reader.name);
            return kReadFailed;
        }
        reader.length = static_cast<uint16_t>(n);
        reader.position = 0;
    }
    uint8_t byte = reader.block[reader.position++];
    progress_byte(byte);
    return byte;
}

}  // namespace

FileHandle open_download_file(char* name) {
    FileHandle file = complete_name(name) ? file_open_read(name) : kNoFile;
    if (file == kNoFile) {
        say_file("ERROR - cannot open file \"", name);
        return kNoFile;
    }
    reader.length = 0;
    reader.position = 0;
    reader.ended = false;
    reader.name = name;
    say_file("Downloading file \"", name);
    return file;
}

int16_t download_file_read(FileHandle file) {
    for (;;) {
        int16_t byte = next_raw_byte(file);
        if (byte == kCarriageReturn) continue;
        if (byte == kCtrlZ) {
            reader.ended = true;
            reader.position = reader.length;
            return kEndOfFile;
        }
        return byte;
    }
}

void download_file_close(FileHandle file) {
    progress_end();
    file_close(file);
}
