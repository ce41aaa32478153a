// The files a soak run sends, and what the board must hold once it has them.
#ifndef KIVRO_TESTS_SOAK_DOWNLOAD_FILES_H
#define KIVRO_TESTS_SOAK_DOWNLOAD_FILES_H

#include <cstdint>
#include <string>

namespace soak {

struct DownloadFile {
    std::string text;          // the file's bytes
    std::string board_report;  // the board's --hex-out or --program-out afterwards
};

// `records` data records of 16 bytes from a random address, with CR LF or
// LF line ends, and the end-of-file record. The board's report is the same
// records in canonical form: LF line ends.
DownloadFile make_hex_file(uint64_t seed, int records);

// `lines` numbered BASIC lines in order; the board's stored program is the
// same text.
DownloadFile make_basic_program(uint64_t seed, int lines);

bool write_text_file(const std::string& path, const std::string& text);
bool read_text_file(const std::string& path, std::string& text);

}  // namespace soak

#endif
