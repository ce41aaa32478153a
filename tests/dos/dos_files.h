// The files the DOS tests send, and what the board must receive and the
// console show for them.
#ifndef KIVRO_TESTS_DOS_DOS_FILES_H
#define KIVRO_TESTS_DOS_DOS_FILES_H

#include <stdint.h>

#include <string>
#include <vector>

namespace dos_testing {

// `data` as Intel HEX from `first_address`, in records of 16 with CR LF,
// and the end record.
std::string hex_file(const std::string& data, uint16_t first_address);

// What the board must receive for one HEX run: the handshake's CR, the
// start command, the file's text without its line ends, the final
// handshake's CR.
std::string hex_line_bytes(const std::string& file);

// A BASIC program of these lines, with CR LF line ends.
std::string basic_file(const std::vector<std::string>& lines);

// What the board must receive for one ASCII run: the handshake's CR, each
// line with its line feed and the CR that ends it, the final handshake's CR.
std::string basic_line_bytes(const std::vector<std::string>& lines);

// What the console shows after the summary of a whole ASCII run of
// `name`: the board echoes each character and answers each CR with CR LF
// and its '>', all of it shown, the board's CR LF as CR CR LF.
std::string basic_exchange(const std::string& name, const std::vector<std::string>& lines);

}  // namespace dos_testing

#endif
