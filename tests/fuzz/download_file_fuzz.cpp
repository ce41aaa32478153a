// Arbitrary file contents through the download file reader. The bytes are
// written to one file on a memory file system, opened the way a download
// opens it (the name given without an extension, so completion runs too) and
// read to the end: what is delivered must be the file up to its first
// Ctrl-Z with every carriage return left out, and the end must stay the end.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/link_settings.h"
#include "download/download_file.h"
#include "platform/host/posix/console_capture.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

std::string base_name;  // no dot anywhere, so ".hex" is added

void remove_file() { unlink((base_name + ".hex").c_str()); }

void prepare() {
    if (!base_name.empty()) return;
    std::string name = "kivro-fuzz-reader-" + std::to_string(getpid());
    base_name = (std::filesystem::temp_directory_path() / name).string();
    FUZZ_CHECK(base_name.size() + 4 < kNameBufferSize, "the temporary directory leaves room for the name");
    std::atexit(remove_file);
}

void write_file(const uint8_t* data, size_t size) {
    int fd = open((base_name + ".hex").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0, "the fixture file can be written");
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        FUZZ_CHECK(n > 0, "the fixture file can be written");
        done += size_t(n);
    }
    close(fd);
}

std::string text_of(const uint8_t* data, size_t size) {
    std::string text;
    for (size_t i = 0; i < size && data[i] != 0x1A; ++i)
        if (data[i] != 0x0D) text += char(data[i]);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    prepare();
    write_file(data, size);

    char name[kNameBufferSize];
    std::snprintf(name, sizeof name, "%s", base_name.c_str());
    host::console_capture_begin();
    FileHandle file = open_download_file(name);
    std::string output = host::console_capture_end();
    FUZZ_CHECK(file != kNoFile, "the file opens");
    FUZZ_CHECK(output == "Downloading file \"" + base_name + ".hex\"\n", "the completed name is shown");

    std::string delivered;
    for (int16_t b; (b = download_file_read(file)) != kEndOfFile;) {
        FUZZ_CHECK(b >= 0 && b <= 0xFF, "a byte is a byte");
        FUZZ_CHECK(delivered.size() <= size, "no more bytes than the file holds");
        delivered += char(b);
    }
    FUZZ_CHECK(download_file_read(file) == kEndOfFile, "the end stays the end");
    FUZZ_CHECK(delivered.find('\r') == std::string::npos, "no carriage return is delivered");
    FUZZ_CHECK(delivered == text_of(data, size), "the file's text up to its Ctrl-Z, in order");
    download_file_close(file);
    FUZZ_CHECK(fcntl(file, F_GETFD) == -1, "the file is closed");
    return 0;
}
