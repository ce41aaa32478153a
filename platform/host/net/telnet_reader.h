// Splits what a Telnet peer sends into data bytes and the commands between
// them, one byte at a time, so that a command split across reads is put
// together again: a doubled 255 is one data byte, and nothing of a command
// (a negotiation, a subnegotiation, any other IAC command) is data.
#ifndef KIVRO_PLATFORM_HOST_NET_TELNET_READER_H
#define KIVRO_PLATFORM_HOST_NET_TELNET_READER_H

#include <stddef.h>
#include <stdint.h>

namespace host {

enum class TelnetItem {
    none,            // the byte belongs to a command not yet complete
    data,            // data(): a data byte
    negotiation,     // verb() WILL, WONT, DO or DONT of option()
    subnegotiation,  // option() and its payload(), doubled 255s undoubled
    command,         // command(): another IAC command (NOP, break, ...)
};

class TelnetReader {
public:
    // Longer payloads are cut here: no option Kivro speaks sends more.
    static constexpr size_t kMostPayload = 64;

    TelnetItem take(uint8_t byte);

    uint8_t data() const { return data_; }
    uint8_t verb() const { return verb_; }
    uint8_t option() const { return option_; }
    uint8_t command() const { return command_; }
    const uint8_t* payload() const { return payload_; }
    size_t payload_size() const { return payload_size_; }

private:
    enum class State { data, command, option, subnegotiation_option, subnegotiation, subnegotiation_iac };

    TelnetItem after_iac(uint8_t byte);

    State state_ = State::data;
    uint8_t data_ = 0;
    uint8_t verb_ = 0;
    uint8_t option_ = 0;
    uint8_t command_ = 0;
    uint8_t payload_[kMostPayload] = {};
    size_t payload_size_ = 0;
};

}  // namespace host

#endif
