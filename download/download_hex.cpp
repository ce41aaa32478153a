/*
 * Sends an 'l' and a carriage return, then passes the file on byte by byte, giving the echo a turn
 * before each one.
 */
#include "download/download_hex.h"

#include "download/download_file.h"
#include "platform/platform.h"
#include "serial/echo_pass.h"
#include "serial/serial_port.h"

uint8_t download_hex(char* name) {
    FileHandle file = open_download_file(name);
    if (file == kNoFile) return kDownloadNoFile;
    progress_begin(file, name, kProgressBytes);
    serial_send('l');
    delay_ms(1);
    serial_send('\r');
    delay_ms(1);
    int16_t byte;
    while ((byte = download_file_read(file)) >= 0) {
        echo_pass();
        // The records go back to back, each starting with its own ':'.
        if (byte != '\n') serial_send(static_cast<uint8_t>(byte));
        delay_ms(1);
    }
    download_file_close(file);
    // Either negative value ends the loop, so byte still tells a failed read from a finished file.
    if (byte == kReadFailed) return kDownloadReadFailed;
    delay_ms(5);
    return 0;
}
