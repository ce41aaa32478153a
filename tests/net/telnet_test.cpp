// The Telnet layer: what of a peer's bytes is data, and the answers to its
// negotiations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/net/telnet_codes.h"
#include "platform/host/net/telnet_options.h"
#include "platform/host/net/telnet_reader.h"

namespace {

using namespace host::telnet;
using host::OptionState;
using host::TelnetItem;
using host::TelnetOptions;
using host::TelnetReader;

// Feeds byte sequences to the reader one byte at a time and compares what it reports, then passes
// the reported negotiations on to the options and compares the replies. Sequences are built from
// numbers because they hold zero and 255 bytes, which a plain literal carries badly. The reader
// only splits the stream; the options keep the state of each side and append their replies to a
// string the caller owns. Both keep state between calls, so each table row starts with new ones.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// Everything the reader made of `input`, as text: data bytes as they are,
// each command in brackets.
std::string read_all(TelnetReader& reader, const std::string& input) {
    std::string seen;
    for (char c : input) {
        // One call takes one byte and says what that byte completed. The accessors are read before
        // the next call, while they still describe the item just reported.
        switch (reader.take(static_cast<uint8_t>(c))) {
        case TelnetItem::data: seen += static_cast<char>(reader.data()); break;
        case TelnetItem::negotiation:
            seen += "[" + std::to_string(reader.verb()) + " " + std::to_string(reader.option()) + "]";
            break;
        // The payload is written as decimal numbers, with a doubled 255 already reduced to one:
        // 101 0 0 255 255 on the line appears as "101 0 0 255".
        case TelnetItem::subnegotiation:
            seen += "[SB " + std::to_string(reader.option()) + ":";
            for (size_t i = 0; i < reader.payload_size(); ++i) seen += " " + std::to_string(reader.payload()[i]);
            seen += "]";
            break;
        case TelnetItem::command: seen += "[" + std::to_string(reader.command()) + "]"; break;
        // A byte that completes nothing, such as kIac or a verb still waiting for its option,
        // leaves no trace in the text.
        case TelnetItem::none: break;
        }
    }
    return seen;
}

struct ReaderCase {
    const char* what;
    // A std::string, since some inputs hold a zero byte, at which a C string would end.
    std::string input;
    std::string seen;
};

TEST(TelnetReader, TellsDataFromCommands) {
    const std::vector<ReaderCase> cases = {
        {"plain data", "\r\n*", "\r\n*"},
        {"a doubled 255 is one data byte", bytes({'a', kIac, kIac, 'b'}), "a\xff" "b"},
        {"a NOP between data bytes", bytes({'\r', '\n', kIac, 241, '*'}), "\r\n[241]*"},
        {"a negotiation", bytes({'x', kIac, kDo, 24, 'y'}), "x[253 24]y"},
        {"a subnegotiation with a doubled 255",
         bytes({kIac, kSb, kComPort, 101, 0, 0, kIac, kIac, kIac, kSe, '>'}), "[SB 44: 101 0 0 255]>"},
        {"a command inside a subnegotiation ends it",
         bytes({kIac, kSb, kComPort, 107, kIac, 241, 'z'}), "[241]z"},
        {"a data byte 255 right after a subnegotiation",
         bytes({kIac, kSb, kComPort, 107, 0, kIac, kSe, kIac, kIac}), "[SB 44: 107 0]\xff"},
    };
    for (const ReaderCase& c : cases) {
        // A reader left in the middle of a command by one row would misread the start of the next.
        TelnetReader reader;
        EXPECT_EQ(read_all(reader, c.input), c.seen) << c.what;
    }
}

TEST(TelnetReader, CutsAnOverlongPayloadButStaysInStep) {
    TelnetReader reader;
    std::string input = bytes({kIac, kSb, kComPort});
    input += std::string(200, 'p');
    input += bytes({kIac, kSe, 'd'});
    std::string seen = read_all(reader, input);
    // The bracket shows that kIac kSe was still recognised after the cut, and the 'd' that the
    // reader was back to data. A reader that lost step would have swallowed both.
    EXPECT_EQ(seen.substr(seen.size() - 2), "]d");
    // Holds only while kMostPayload is no more than the 200 bytes sent. The size is read after 'd'
    // has been taken, so a data byte must leave the last payload in place.
    EXPECT_EQ(reader.payload_size(), TelnetReader::kMostPayload);
}

struct NegotiationCase {
    const char* what;
    std::string from_peer;
    // All replies to from_peer joined in order; empty means that nothing may be sent.
    std::string answer;
};

// We take binary and suppress-go-ahead both ways and refuse the rest; what
// answers our own question, or repeats the state, gets no answer.
TEST(TelnetOptions, AnswersEachNegotiationOnceAndRefusesTheRest) {
    const std::vector<NegotiationCase> cases = {
        {"DO binary, not asked", bytes({kIac, kDo, kBinary}), bytes({kIac, kWill, kBinary})},
        {"WILL binary, not asked", bytes({kIac, kWill, kBinary}), bytes({kIac, kDo, kBinary})},
        {"WILL echo", bytes({kIac, kWill, kEcho}), bytes({kIac, kDont, kEcho})},
        {"DONT echo, already off", bytes({kIac, kDont, kEcho}), ""},
        {"DO terminal type, twice", bytes({kIac, kDo, 24, kIac, kDo, 24}),
         bytes({kIac, kWont, 24, kIac, kWont, 24})},
        {"WILL binary twice", bytes({kIac, kWill, kBinary, kIac, kWill, kBinary}), bytes({kIac, kDo, kBinary})},
        {"binary on, then off", bytes({kIac, kDo, kBinary, kIac, kDont, kBinary}),
         bytes({kIac, kWill, kBinary, kIac, kWont, kBinary})},
    };
    for (const NegotiationCase& c : cases) {
        TelnetOptions options;
        // The local side answers DO and DONT with WILL or WONT, the remote side answers WILL and
        // WONT with DO or DONT. Binary is allowed on both; echo and option 24 on neither, so they
        // are refused.
        options.allow_local(kBinary);
        options.allow_remote(kBinary);
        TelnetReader reader;
        std::string answer;
        for (char b : c.from_peer)
            if (reader.take(static_cast<uint8_t>(b)) == TelnetItem::negotiation)
                options.receive(reader.verb(), reader.option(), answer);
        EXPECT_EQ(answer, c.answer) << c.what;
    }
}

TEST(TelnetOptions, OurOwnQuestionIsAskedOnceAndItsAnswerTaken) {
    TelnetOptions options;
    options.allow_local(kComPort);
    std::string out;
    options.ask_local(kComPort, out);
    // The option is already in asked_on, so this second call must add nothing to out.
    options.ask_local(kComPort, out);
    EXPECT_EQ(out, bytes({kIac, kWill, kComPort}));
    EXPECT_EQ(options.local(kComPort), OptionState::asked_on);
    out.clear();
    // This DO is the peer's consent to our WILL. It turns the option on silently, since a reply to
    // a reply could keep both ends answering each other.
    options.receive(kDo, kComPort, out);
    EXPECT_EQ(out, "");
    EXPECT_EQ(options.local(kComPort), OptionState::on);

    TelnetOptions refused;
    refused.ask_remote(kBinary, out);
    // Drops the question, so that the check below sees only what receive adds.
    out.clear();
    refused.receive(kWont, kBinary, out);
    EXPECT_EQ(out, "");
    EXPECT_EQ(refused.remote(kBinary), OptionState::off);
}

}  // namespace
