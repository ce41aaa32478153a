// A network address as the user writes it, "HOST:PORT": a name, an IPv4
// address, or an IPv6 address in brackets ("[::1]:4001"). The one reading
// of it for kivro's lines and kivro-board's listener.
#ifndef KIVRO_PLATFORM_HOST_BASE_HOST_PORT_H
#define KIVRO_PLATFORM_HOST_BASE_HOST_PORT_H

#include <stdint.h>

#include <string>

namespace host {

struct HostPort {
    std::string host;  // without brackets
    uint16_t port = 0;
};

// Whether port 0 is taken: a listener's "any free port"; a client has
// nowhere to connect to there.
enum class PortZero { refused, any_free_port };

// False, with the problem in a few words, when `text` is not HOST:PORT or
// its port is outside the range.
bool parse_host_port(const std::string& text, PortZero zero, HostPort& where, std::string& problem);

// HOST:PORT again, with an IPv6 address in brackets.
std::string format_host_port(const std::string& host, uint16_t port);

}  // namespace host

#endif
