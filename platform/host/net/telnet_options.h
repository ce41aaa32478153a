// Which Telnet options are on, on each side of the session, and the
// answers that keep both sides agreed: the "Q method" of RFC 1143, for a
// side that only ever asks for options to be turned on. An option is on
// for us when we WILL it, on for the peer when it WILLs it and we said DO.
// Asking again for an option already on or asked for sends nothing, and
// nothing is ever answered twice, so no negotiation can loop.
#ifndef KIVRO_PLATFORM_HOST_NET_TELNET_OPTIONS_H
#define KIVRO_PLATFORM_HOST_NET_TELNET_OPTIONS_H

#include <stdint.h>

#include <string>

namespace host {

enum class OptionState : uint8_t { off, on, asked_on };

class TelnetOptions {
public:
    // The options we agree to when the peer asks: to do ourselves
    // (DO -> WILL), and to let the peer do (WILL -> DO). Every other
    // option is refused.
    void allow_local(uint8_t option) { allowed_local_[option] = true; }
    void allow_remote(uint8_t option) { allowed_remote_[option] = true; }

    // Asks for an option to be on: IAC WILL (ours) or IAC DO (the peer's)
    // goes to `out`, unless it is on or asked for already.
    void ask_local(uint8_t option, std::string& out);
    void ask_remote(uint8_t option, std::string& out);

    // The peer's WILL, WONT, DO or DONT; the answer, if one is due, goes
    // to `out`.
    void receive(uint8_t verb, uint8_t option, std::string& out);

    OptionState local(uint8_t option) const { return local_[option]; }
    OptionState remote(uint8_t option) const { return remote_[option]; }

private:
    // One side's state for a peer's yes (WILL, DO) or no (WONT, DONT);
    // `yes_verb` and `no_verb` are what we answer with.
    static void answer(OptionState& state, bool allowed, bool yes, uint8_t option, uint8_t yes_verb,
                       uint8_t no_verb, std::string& out);

    OptionState local_[256] = {};
    OptionState remote_[256] = {};
    bool allowed_local_[256] = {};
    bool allowed_remote_[256] = {};
};

// IAC `verb` `option`, appended to `out`.
void append_negotiation(uint8_t verb, uint8_t option, std::string& out);

}  // namespace host

#endif
