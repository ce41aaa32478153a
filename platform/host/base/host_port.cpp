/*
 * Splits HOST:PORT text into its two halves and joins them again. parse_host_port chooses where to
 * split by whether the text opens with a bracket, then both branches share the empty-host check
 * and parse_port. The caller's result changes only once everything has passed, and the problem
 * text is written only on failure.
 */
#include "platform/host/base/host_port.h"

namespace host {

namespace {

const size_t kMostPortDigits = 5;

bool all_digits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool parse_port(const std::string& text, PortZero zero, uint16_t& port, std::string& problem) {
    // The length limit keeps the value at or below 99999, so the conversion cannot overflow.
    // Leading zeros count towards it: 00080 is port 80, but 000080 is refused.
    bool digits = all_digits(text) && text.size() <= kMostPortDigits;
    unsigned long value = 0;
    for (size_t i = 0; digits && i < text.size(); ++i) value = value * 10 + static_cast<unsigned long>(text[i] - '0');
    unsigned long lowest = zero == PortZero::any_free_port ? 0 : 1;
    if (!digits || value < lowest || value > 65535) {
        problem = "port " + text + " is not a number from " + std::to_string(lowest) + " to 65535";
        return false;
    }
    port = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

// The port is whatever follows the last colon, so an IPv6 address (which
// has colons of its own) needs its brackets to say where it ends.
bool parse_host_port(const std::string& text, PortZero zero, HostPort& where, std::string& problem) {
    std::string host_part, port_part;
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find(']');
        // The bound is tested before the character after the bracket is read. [::1] alone stops
        // here; [::1]: goes on with an empty port, which parse_port refuses.
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            problem = "not HOST:PORT ([ADDRESS]:PORT for IPv6)";
            return false;
        }
        host_part = text.substr(1, close - 1);
        port_part = text.substr(close + 2);
    } else {
        size_t colon = text.rfind(':');
        if (colon == std::string::npos) {
            problem = "not HOST:PORT";
            return false;
        }
        host_part = text.substr(0, colon);
        port_part = text.substr(colon + 1);
        // For ::1:4001 the halves are ::1 and 4001, so the message can suggest [::1]:4001.
        if (host_part.find(':') != std::string::npos) {
            problem = "an IPv6 address goes in brackets: [" + host_part + "]:" + port_part;
            return false;
        }
    }
    if (host_part.empty()) {
        problem = "no host before the port";
        return false;
    }
    if (!parse_port(port_part, zero, where.port, problem)) return false;
    where.host = host_part;
    return true;
}

std::string format_host_port(const std::string& host, uint16_t port) {
    std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return shown + ":" + std::to_string(port);
}

}  // namespace host
