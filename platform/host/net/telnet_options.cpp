/*
 * Keeps a separate on/off state per option for each direction and appends the negotiation bytes to
 * the caller's string. Asking moves a state from off to asked_on; receive() then settles it or
 * handles the peer's own request. Replies go out only on a change or a refusal, so two ends cannot
 * confirm each other endlessly.
 */
#include "platform/host/net/telnet_options.h"

#include "platform/host/net/telnet_codes.h"

namespace host {

using namespace telnet;

void append_negotiation(uint8_t verb, uint8_t option, std::string& out) {
    out += static_cast<char>(kIac);
    out += static_cast<char>(verb);
    out += static_cast<char>(option);
}

void TelnetOptions::ask_local(uint8_t option, std::string& out) {
    // An option already on or still awaiting its answer is not asked for again; a refused one is
    // off, so it can be.
    if (local_[option] != OptionState::off) return;
    local_[option] = OptionState::asked_on;
    append_negotiation(kWill, option, out);
}

void TelnetOptions::ask_remote(uint8_t option, std::string& out) {
    if (remote_[option] != OptionState::off) return;
    remote_[option] = OptionState::asked_on;
    append_negotiation(kDo, option, out);
}

void TelnetOptions::receive(uint8_t verb, uint8_t option, std::string& out) {
    // WILL and WONT speak of the peer's side, hence remote_ and a DO or DONT in reply.
    if (verb == kWill || verb == kWont)
        answer(remote_[option], allowed_remote_[option], verb == kWill, option, kDo, kDont, out);
    else if (verb == kDo || verb == kDont)
        answer(local_[option], allowed_local_[option], verb == kDo, option, kWill, kWont, out);
}

// A yes or no that answers our own question is taken without a reply; one
// that asks is agreed to or refused; one that repeats the state is let be.
void TelnetOptions::answer(OptionState& state, bool allowed, bool yes, uint8_t option, uint8_t yes_verb,
                           uint8_t no_verb, std::string& out) {
    switch (state) {
    case OptionState::off:
        if (!yes) return;
        if (allowed) state = OptionState::on;
        append_negotiation(allowed ? yes_verb : no_verb, option, out);
        return;
    case OptionState::on:
        if (yes) return;
        state = OptionState::off;
        append_negotiation(no_verb, option, out);
        return;
    case OptionState::asked_on:
        // After ask_local(44), a DO 44 lands here and turns the option on silently.
        state = yes ? OptionState::on : OptionState::off;
        return;
    }
}

}  // namespace host
