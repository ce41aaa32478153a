// The COM port control option's client as a pure unit: a terminal server's
// bytes in, the client's bytes out, the time given by the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/net/com_port_client.h"
#include "platform/host/net/com_port_settings.h"
#include "platform/host/net/telnet_codes.h"

namespace {

using namespace host::telnet;
using host::ComPortClient;
using host::ComPortSettings;
using Progress = host::ComPortClient::Progress;

const uint64_t kMs = 1000000;

std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// IAC SB COM-PORT `payload` IAC SE, as it goes on the wire.
std::string command(std::initializer_list<int> payload) {
    return bytes({kIac, kSb, kComPort}) + bytes(payload) + bytes({kIac, kSe});
}

// What ser2net sends a new client before anything else.
const std::string kServerOpening = bytes({kIac, kWill, kSuppressGoAhead, kIac, kDo, kSuppressGoAhead, kIac, kWill,
                                          kEcho, kIac, kDont, kEcho, kIac, kDo, kBinary, kIac, kWill, kBinary, kIac,
                                          kDo, kComPort});

ComPortSettings settings(uint32_t baud, uint8_t data_size, uint8_t parity, uint8_t stop_size) {
    ComPortSettings s;
    s.baud = baud;
    s.data_size = data_size;
    s.parity = parity;
    s.stop_size = stop_size;
    return s;
}

// A client and a clock; the server's side is the test.
struct Session {
    ComPortClient client;
    uint64_t now = 0;
    std::string board;  // the data bytes that came through

    std::string sent() {
        std::string out = client.output();
        client.output().clear();
        return out;
    }
    void from_server(const std::string& input) {
        for (char c : input) {
            uint8_t data;
            if (client.take(static_cast<uint8_t>(c), now, data) == ComPortClient::Taken::data)
                board += static_cast<char>(data);
        }
    }
    // Opened as the line opens it: 2400 baud 7E2, lines off, a purge.
    void open() {
        client.start(now);
        client.set_settings(settings(2400, 7, host::com_port::kParityEven, host::com_port::kStopTwo), now);
        client.set_modem_lines(false, false);
        client.purge(now);
    }
    // The server's answers to open(), the purge first as ser2net gives them.
    void acknowledge_open() {
        from_server(command({112, 3}) + command({101, 0, 0, 0x09, 0x60}) + command({102, 7}) + command({103, 3}) +
                    command({104, 2}) + command({105, 1}));
    }
};

// The offers go first; the settings wait for the server to take the
// option, then go in the advised order, the lines and the purge after.
TEST(ComPortClient, NegotiatesTheOptionThenSetsThePort) {
    Session s;
    s.open();
    EXPECT_EQ(s.sent(), bytes({kIac, kWill, kComPort, kIac, kWill, kBinary, kIac, kDo, kBinary}));
    EXPECT_EQ(s.client.progress(s.now), Progress::waiting);

    s.now += 2 * kMs;
    s.from_server(kServerOpening);
    EXPECT_EQ(s.sent(), bytes({kIac, kDo, kSuppressGoAhead, kIac, kWill, kSuppressGoAhead, kIac, kDont, kEcho}) +
                            command({1, 0, 0, 0x09, 0x60}) + command({2, 7}) + command({3, 3}) + command({4, 2}) +
                            command({5, 1}) + command({5, 9}) + command({5, 12}) + command({12, 3}));
    EXPECT_EQ(s.client.progress(s.now), Progress::waiting);

    s.acknowledge_open();
    EXPECT_EQ(s.client.progress(s.now), Progress::ready);
    EXPECT_EQ(s.board, "");
    EXPECT_EQ(s.sent(), "");
}

// Only what changed goes out; the modem lines are not waited for.
TEST(ComPortClient, SendsOnlyWhatChanged) {
    Session s;
    s.open();
    s.from_server(kServerOpening);
    s.acknowledge_open();
    s.sent();

    s.client.set_settings(settings(2400, 7, host::com_port::kParityEven, host::com_port::kStopTwo), s.now);
    EXPECT_EQ(s.sent(), "");
    EXPECT_EQ(s.client.progress(s.now), Progress::ready);

    s.client.set_settings(settings(9600, 7, host::com_port::kParityEven, host::com_port::kStopTwo), s.now);
    EXPECT_EQ(s.sent(), command({1, 0, 0, 0x25, 0x80}));
    EXPECT_EQ(s.client.progress(s.now), Progress::waiting);
    s.from_server(command({101, 0, 0, 0x25, 0x80}));
    EXPECT_EQ(s.client.progress(s.now), Progress::ready);

    s.client.set_modem_lines(true, false);
    EXPECT_EQ(s.sent(), command({5, 8}));
    s.client.set_modem_lines(true, true);
    EXPECT_EQ(s.sent(), command({5, 11}));
    EXPECT_EQ(s.client.progress(s.now), Progress::ready);
}

struct FailureCase {
    const char* what;
    std::string from_server;  // after the offers
    uint64_t after_ns;        // then the clock moves this far
    std::string problem;
};

TEST(ComPortClient, ARefusalAWrongValueOrSilenceFails) {
    const std::vector<FailureCase> cases = {
        {"refused", bytes({kIac, kDont, kComPort}), 0, "the server refuses the COM port control option (RFC 2217)"},
        {"a raw port or a silent server", "", ComPortClient::kPatienceNs,
         "no answer to the COM port control option (RFC 2217) in 3 s"},
        {"another rate applied",
         kServerOpening + command({101, 0, 0, 0x25, 0x80}) + command({102, 7}) + command({103, 3}) + command({104, 2}) +
             command({105, 1}) + command({112, 3}),
         0, "cannot set 2400 baud: the server set 9600 baud"},
        {"parity not applied",
         kServerOpening + command({101, 0, 0, 0x09, 0x60}) + command({102, 7}) + command({103, 1}) + command({104, 2}) +
             command({105, 1}) + command({112, 3}),
         0, "cannot set even parity: the server set no parity"},
        {"binary refused for what we send", bytes({kIac, kDont, kBinary, kIac, kWill, kBinary, kIac, kDo, kComPort}), 0,
         "the server refuses binary transmission (Telnet BINARY)"},
        {"binary taken, then stopped", kServerOpening + bytes({kIac, kDont, kBinary}), 0,
         "the server stopped binary transmission (Telnet BINARY)"},
        {"binary refused for what the server sends",
         bytes({kIac, kWont, kBinary, kIac, kDo, kComPort}) + command({101, 0, 0, 0x09, 0x60}) + command({102, 7}) +
             command({103, 3}) + command({104, 2}) + command({105, 1}) + command({112, 3}),
         0, "the server refuses binary transmission (Telnet BINARY)"},
        {"binary never answered",
         bytes({kIac, kDo, kComPort}) + command({101, 0, 0, 0x09, 0x60}) + command({102, 7}) + command({103, 3}) +
             command({104, 2}) + command({105, 1}) + command({112, 3}),
         ComPortClient::kPatienceNs, "no answer to binary transmission (Telnet BINARY) in 3 s"},
        {"the data size never confirmed",
         kServerOpening + command({101, 0, 0, 0x09, 0x60}) + command({103, 3}) + command({104, 2}) + command({105, 1}) +
             command({112, 3}),
         ComPortClient::kPatienceNs, "the server did not confirm 7 data bits in 3 s"},
    };
    for (const FailureCase& c : cases) {
        Session s;
        s.open();
        s.from_server(c.from_server);
        if (c.after_ns != 0) {
            s.now += c.after_ns - 1;
            EXPECT_EQ(s.client.progress(s.now), Progress::waiting) << c.what;
            s.now += 1;
        }
        EXPECT_EQ(s.client.progress(s.now), Progress::failed) << c.what;
        EXPECT_EQ(s.client.problem(), c.problem) << c.what;
    }
}

// The patience counts from the last request, not from the start.
TEST(ComPortClient, EachRequestGetsItsOwnPatience) {
    Session s;
    s.open();
    s.now += 2000 * kMs;
    s.from_server(kServerOpening);
    s.now += 2000 * kMs;
    EXPECT_EQ(s.client.progress(s.now), Progress::waiting);
    s.acknowledge_open();
    EXPECT_EQ(s.client.progress(s.now), Progress::ready);
}

// Data 255 is doubled both ways, and nothing of the protocol is board
// output: a NOP, a notification, the answer to the modem lines, another
// option's negotiation, in the middle of the board's answer.
TEST(ComPortClient, DataPassesAndTheProtocolDoesNot) {
    Session s;
    s.open();
    s.from_server(kServerOpening);
    s.acknowledge_open();
    s.sent();

    for (uint8_t b : {uint8_t{'l'}, uint8_t{0xFF}, uint8_t{'\r'}, uint8_t{0}}) s.client.put_data(b);
    EXPECT_EQ(s.sent(), bytes({'l', 0xFF, 0xFF, '\r', 0}));

    s.from_server(bytes({'\r', kIac, 241, '\n'}) + command({107, 0x30}) + command({105, 9}) +
                  bytes({kIac, kDo, 24, kIac, kIac, '*'}));
    EXPECT_EQ(s.board, "\r\n\xff*");
    EXPECT_EQ(s.sent(), bytes({kIac, kWont, 24}));
    EXPECT_EQ(s.client.progress(s.now), Progress::ready);
}

// A value with a 255 in it goes doubled inside the command, and its
// answer is read undoubled.
TEST(ComPortClient, A255InsideACommandIsDoubled) {
    Session s;
    s.open();
    s.from_server(kServerOpening);
    s.acknowledge_open();
    s.sent();
    s.client.set_settings(settings(0x1FFFF, 7, host::com_port::kParityEven, host::com_port::kStopTwo), s.now);
    EXPECT_EQ(s.sent(), command({1, 0, 1, kIac, kIac, kIac, kIac}));
    s.from_server(command({101, 0, 1, kIac, kIac, kIac, kIac}));
    EXPECT_EQ(s.client.progress(s.now), Progress::ready);
}

struct FrameCase {
    uint16_t divisor;
    uint8_t lcr;
    ComPortSettings wanted;
    const char* words;
};

// The rate the divisor gives, and LCR's word length, parity and stop bits.
TEST(ComPortSettings, ComeFromTheUartFrame) {
    using namespace host::com_port;
    const std::vector<FrameCase> cases = {
        {12, 0x03, settings(9600, 8, kParityNone, kStopOne), "9600 baud, 8 data bits, no parity, 1 stop bit"},
        {48, 0x1E, settings(2400, 7, kParityEven, kStopTwo), "2400 baud, 7 data bits, even parity, 2 stop bits"},
        {1047, 0x0A, settings(110, 7, kParityOdd, kStopOne), "110 baud, 7 data bits, odd parity, 1 stop bit"},
        {96, 0x2B, settings(1200, 8, kParityMark, kStopOne), "1200 baud, 8 data bits, mark parity, 1 stop bit"},
        {96, 0x3B, settings(1200, 8, kParitySpace, kStopOne), "1200 baud, 8 data bits, space parity, 1 stop bit"},
        {1, 0x04, settings(115200, 5, kParityNone, kStopOneAndHalf),
         "115200 baud, 5 data bits, no parity, 1.5 stop bits"},
        {0, 0x07, settings(2, 8, kParityNone, kStopTwo), "2 baud, 8 data bits, no parity, 2 stop bits"},
    };
    for (const FrameCase& c : cases) {
        host::UartFrame frame;
        frame.divisor = c.divisor;
        frame.lcr = c.lcr;
        ComPortSettings got = host::com_port_settings_for(frame);
        EXPECT_EQ(got, c.wanted) << c.words;
        EXPECT_EQ(host::describe_baud(got.baud) + ", " + host::describe_data_size(got.data_size) + ", " +
                      host::describe_parity(got.parity) + ", " + host::describe_stop_size(got.stop_size),
                  c.words);
    }
}

}  // namespace
