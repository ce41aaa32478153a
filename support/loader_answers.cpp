#include "support/loader_answers.h"

namespace testing_support {

namespace {

const char kFileLine[] = "Downloading file \"";
const char kCompleted[] = "Download Completed...";

// The echo without its CRs, for each way the two answers can be cut: the
// last look showed none, CR or CR LF of the first, or all of it, and the
// handshake cleared what followed up to a point, then showed the rest up to
// a prompt. A lone CR leaves the cursor at the start of the line, as the
// screen shows it; a text stream's CR before LF is the same.
bool timing_can_give(const std::string& echo) {
    static const char* const kForms[] = {"\n*", "*", "\n\n*", "\n*\n*"};
    for (const char* form : kForms)
        if (echo == form) return true;
    return false;
}

}  // namespace

const char kLoaderAnswers[] = "[the loader's answers]";

std::string with_loader_answers_settled(const std::string& output, const char* after) {
    size_t line = output.find(kFileLine);
    if (line != std::string::npos && after != nullptr) {
        line = output.find(after, line);
        if (line != std::string::npos) line += std::string(after).size();
    }
    if (line == std::string::npos) return output;
    size_t start = output.find('\n', line);
    if (start == std::string::npos) return output;
    ++start;
    size_t end = output.find(kCompleted, start);
    if (end == std::string::npos) return output;
    std::string echo;
    for (size_t i = start; i < end; ++i)
        if (output[i] != '\r') echo += output[i];
    if (!timing_can_give(echo)) return output;
    return output.substr(0, start) + kLoaderAnswers + output.substr(end);
}

}  // namespace testing_support
