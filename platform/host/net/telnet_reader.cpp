/*
 * Runs a state machine that take() advances one byte at a time, its return value telling the
 * caller which accessors hold a fresh item. Because the state lives in the object, a command may
 * break off anywhere and resume at the next call. An IAC in plain data leads to after_iac(), as
 * does one in a subnegotiation that neither ends it nor is doubled.
 */
#include "platform/host/net/telnet_reader.h"

#include "platform/host/net/telnet_codes.h"

namespace host {

using namespace telnet;

TelnetItem TelnetReader::take(uint8_t byte) {
    switch (state_) {
    case State::data:
        if (byte == kIac) {
            state_ = State::command;
            return TelnetItem::none;
        }
        data_ = byte;
        return TelnetItem::data;
    case State::command:
        return after_iac(byte);
    case State::option:
        state_ = State::data;
        option_ = byte;
        return TelnetItem::negotiation;
    case State::subnegotiation_option:
        option_ = byte;
        // Reset only here, so a finished payload stays readable until the next subnegotiation's
        // option byte.
        payload_size_ = 0;
        state_ = State::subnegotiation;
        return TelnetItem::none;
    case State::subnegotiation:
        // Bytes past the 64th are dropped but parsing goes on, so the closing IAC SE is still
        // recognised.
        if (byte == kIac) state_ = State::subnegotiation_iac;
        else if (payload_size_ < kMostPayload) payload_[payload_size_++] = byte;
        return TelnetItem::none;
    case State::subnegotiation_iac:
        if (byte == kSe) {
            state_ = State::data;
            return TelnetItem::subnegotiation;
        }
        if (byte == kIac) {
            if (payload_size_ < kMostPayload) payload_[payload_size_++] = byte;
            state_ = State::subnegotiation;
            return TelnetItem::none;
        }
        // A command inside a subnegotiation ends it unfinished; the
        // command itself still counts.
        return after_iac(byte);
    }
    return TelnetItem::none;
}

TelnetItem TelnetReader::after_iac(uint8_t byte) {
    // Set first, so a doubled IAC or a plain command returns to data; the branches below override
    // it.
    state_ = State::data;
    if (byte == kIac) {
        data_ = kIac;
        return TelnetItem::data;
    }
    if (byte == kWill || byte == kWont || byte == kDo || byte == kDont) {
        verb_ = byte;
        state_ = State::option;
        return TelnetItem::none;
    }
    if (byte == kSb) {
        state_ = State::subnegotiation_option;
        return TelnetItem::none;
    }
    command_ = byte;
    return TelnetItem::command;
}

}  // namespace host
