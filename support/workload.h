// Files to send, for the benchmark and the tests: an Intel HEX image and a
// BASIC program, generated so that every run sends the same bytes.
#ifndef KIVRO_SUPPORT_WORKLOAD_H
#define KIVRO_SUPPORT_WORKLOAD_H

#include <string>

namespace testing_support {

// `records` data records of 16 bytes from address 0, then the end record;
// each line ends in LF.
std::string hex_image(int records);

// `lines` numbered lines of the kind a user types, each ending in LF.
std::string basic_program(int lines);

bool write_text_file(const std::string& path, const std::string& text);

}  // namespace testing_support

#endif
