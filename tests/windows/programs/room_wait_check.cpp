// Run under Wine by the Windows tests: a network line to the test's server
// (the one argument, HOST:PORT) whose PC has no room for what the server
// sends it, as a PC whose receive queue is full. It sends until the
// connection takes no more and says "full"; the server then sends a few
// bytes and starts to read. The wait for room (30 s at most) says whether
// it ended before its deadline; then the PC has room again and the
// server's bytes are read.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/host/net/socket_channel.h"

namespace {

const int kRoomWaitMs = 30000;
const size_t kMostBytes = 256u << 20;  // a connection that never fills
const uint64_t kNewsNs = 10000000000;

}  // namespace

int main(int argc, char** argv) {
    host::HostPort where;
    std::string problem;
    if (argc != 2 || !host::parse_host_port(argv[1], host::PortZero::refused, where, problem)) {
        std::printf("usage: room-wait-check HOST:PORT\n");
        return 2;
    }
    std::unique_ptr<host::SocketChannel> channel = host::make_socket_channel();
    if (!channel->connect(where, problem)) {
        std::printf("%s\n", problem.c_str());
        return 1;
    }
    size_t room = 64;
    std::string received;
    std::string lost;
    host::LineEvents events;
    events.room = [&room] { return room; };
    events.received = [&](uint8_t byte) {
        received += static_cast<char>(byte);
        if (room > 0) --room;
    };
    events.lost = [&lost](const std::string& why) { lost = why; };
    channel->start_reading(events, "the other end closed the connection");
    // What came before the start is looked for (nothing yet); from now on
    // only the socket's news says that bytes came.
    if (!channel->wait_for_news(channel->now_ns() + kNewsNs) || !received.empty()) {
        std::printf("news before the start\n");
        return 1;
    }
    room = 0;

    const std::string block(65536, 'x');
    std::string queued;
    int result = 0;
    for (size_t sent = 0; result == 0 && sent < kMostBytes; sent += block.size() - queued.size()) {
        queued = block;
        result = channel->send_now(queued);
    }
    if (result != host::kRoomNeeded) {
        std::printf("never full: %s\n", result == 0 ? "" : channel->failure_text(result).c_str());
        return 1;
    }
    std::printf("full\n");
    std::fflush(stdout);

    uint64_t start = channel->now_ns();
    if (!channel->wait_for_room(kRoomWaitMs)) {
        std::printf("interrupted\n");
        return 1;
    }
    bool before = channel->now_ns() - start < static_cast<uint64_t>(kRoomWaitMs) * 1000000;
    std::printf("%s\n", before ? "ended before its deadline" : "ran to its deadline");
    size_t left = queued.size();
    result = channel->send_now(queued);
    bool took = result == 0 || (result == host::kRoomNeeded && queued.size() < left);
    std::printf("%s\n", took ? "took more" : "took nothing");

    room = 64;
    uint64_t until = channel->now_ns() + kNewsNs;
    while (received.size() < 5 && lost.empty() && channel->now_ns() < until)
        if (!channel->wait_for_news(until)) break;
    std::printf("received \"%s\"%s\n", received.c_str(), lost.empty() ? "" : (", " + lost).c_str());
    std::fflush(stdout);
    channel->close();
    return 0;
}
