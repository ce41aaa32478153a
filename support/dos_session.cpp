/*
 * Gathers the batch that a derived session will boot: each case adds its lines to batch_ in the
 * order of the calls. Its number, from 1 up, names its two files, C1.OUT and C1.ST for the first,
 * and output() and status() find them again through the derived file().
 */
#include "support/dos_session.h"

#include <cstdlib>

#include "support/board_process.h"

namespace testing_support {

namespace {

std::string case_file(int n, const char* extension) { return "C" + std::to_string(n) + "." + extension; }

}  // namespace

void DosSession::put_program(const std::string& host_path, const std::string& dos_name) {
    put_file(dos_name, read_file(host_path));
}

int DosSession::add_case(const std::string& command_line) {
    int n = ++cases_;
    for (const std::string& line : before_case()) batch_.push_back(line);
    batch_.push_back(command_line + " > " + case_file(n, "OUT"));
    for (const std::string& line : record_status(case_file(n, "ST"))) batch_.push_back(line);
    return n;
}

std::string DosSession::output(int case_number) const { return file(case_file(case_number, "OUT")); }

int DosSession::status(int case_number) const {
    std::string text = file(case_file(case_number, "ST"));
    // No file, an empty one or text that starts with no digit gives -1; atoi stops at the space or
    // CR LF after the number.
    if (text.empty() || text[0] < '0' || text[0] > '9') return -1;
    return std::atoi(text.c_str());
}

std::string DosSession::batch_text() const {
    std::string text;
    for (const std::string& line : batch_) text += line + "\r\n";
    return text;
}

}  // namespace testing_support
