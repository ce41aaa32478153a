/*
 * Fails every open, building the refusal's text from two strings kept since construction.
 */
#include "platform/host/runtime/unnamed_line.h"

namespace host {

UnnamedLine::UnnamedLine(std::string variable, std::string fallback)
    : variable_(std::move(variable)), fallback_(std::move(fallback)) {}

// Frame and events go unused: nothing is acquired, so close() can be empty.
bool UnnamedLine::open(const UartFrame&, const LineEvents&, std::string& reason) {
    reason = variable_ + " is set but empty; name the line there, or unset it for " + fallback_;
    return false;
}

}  // namespace host
