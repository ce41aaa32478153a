// HOST:PORT as kivro's lines and kivro-board's listener read it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/base/host_port.h"

namespace {

using host::HostPort;
using host::PortZero;

// Each row gives one address text, the rule for port 0 and the expected result. The test parses
// the text and checks host and port if it was accepted, or the exact wording of the problem if it
// was refused, so the fields for the other outcome are just fillers.
struct AddressCase {
    std::string text;
    // Also sets the lower bound the message names: 65536 is refused either way, but "from 0 to
    // 65535" appears only with any_free_port.
    PortZero zero;
    bool ok;
    std::string host;     // when ok
    uint16_t port;        // when ok
    std::string problem;  // when not
};

TEST(HostPort, ReadsAddressesAndSaysWhatIsWrong) {
    // The port is judged as text, not just by value: 000080 is refused though it equals 80, and an
    // empty port leaves two spaces in its message.
    const std::vector<AddressCase> cases = {
        {"127.0.0.1:4001", PortZero::refused, true, "127.0.0.1", 4001, ""},
        {"[::1]:4001", PortZero::refused, true, "::1", 4001, ""},
        {"[fe80::1%eth0]:23", PortZero::refused, true, "fe80::1%eth0", 23, ""},
        {"server.example:65535", PortZero::refused, true, "server.example", 65535, ""},
        {"127.0.0.1:1", PortZero::refused, true, "127.0.0.1", 1, ""},
        {"127.0.0.1:0", PortZero::any_free_port, true, "127.0.0.1", 0, ""},
        {"[::1]:0", PortZero::any_free_port, true, "::1", 0, ""},
        {"127.0.0.1:0", PortZero::refused, false, "", 0, "port 0 is not a number from 1 to 65535"},
        {"127.0.0.1:99999", PortZero::refused, false, "", 0, "port 99999 is not a number from 1 to 65535"},
        {"127.0.0.1:65536", PortZero::any_free_port, false, "", 0, "port 65536 is not a number from 0 to 65535"},
        {"127.0.0.1:000080", PortZero::refused, false, "", 0, "port 000080 is not a number from 1 to 65535"},
        {"127.0.0.1:-1", PortZero::refused, false, "", 0, "port -1 is not a number from 1 to 65535"},
        {"127.0.0.1:4001x", PortZero::refused, false, "", 0, "port 4001x is not a number from 1 to 65535"},
        {"127.0.0.1:", PortZero::refused, false, "", 0, "port  is not a number from 1 to 65535"},
        {"127.0.0.1", PortZero::refused, false, "", 0, "not HOST:PORT"},
        {":4001", PortZero::refused, false, "", 0, "no host before the port"},
        {"[]:4001", PortZero::refused, false, "", 0, "no host before the port"},
        {"::1:4001", PortZero::refused, false, "", 0, "an IPv6 address goes in brackets: [::1]:4001"},
        {"[::1]4001", PortZero::refused, false, "", 0, "not HOST:PORT ([ADDRESS]:PORT for IPv6)"},
        {"[::1:4001", PortZero::refused, false, "", 0, "not HOST:PORT ([ADDRESS]:PORT for IPv6)"},
    };
    for (const AddressCase& c : cases) {
        // Made anew for each row, so a host or problem left by one row cannot satisfy the next.
        HostPort where;
        std::string problem;
        bool ok = host::parse_host_port(c.text, c.zero, where, problem);
        EXPECT_EQ(ok, c.ok) << c.text;
        // Branches on the actual result, so a row wrongly accepted also shows what was parsed.
        if (ok) {
            EXPECT_EQ(where.host, c.host) << c.text;
            EXPECT_EQ(where.port, c.port) << c.text;
        } else {
            EXPECT_EQ(problem, c.problem) << c.text;
        }
    }
}

// The reverse of parsing: brackets dropped on reading come back for an IPv6 host, and port 0 is
// written without complaint.
TEST(HostPort, WritesIpv6InBrackets) {
    EXPECT_EQ(host::format_host_port("::1", 4001), "[::1]:4001");
    EXPECT_EQ(host::format_host_port("127.0.0.1", 4001), "127.0.0.1:4001");
    EXPECT_EQ(host::format_host_port("server.example", 0), "server.example:0");
}

}  // namespace
