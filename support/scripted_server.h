// A server on loopback that plays one client's far end by a script: a raw
// TCP board, or a terminal server's side of the COM port control option
// (every setting answered with the value asked for), with the faults a
// test needs (a refusal, a hang-up, settings never answered or answered
// with another rate, stale bytes, a held answer, binary transmission
// withdrawn).
#ifndef KIVRO_SUPPORT_SCRIPTED_SERVER_H
#define KIVRO_SUPPORT_SCRIPTED_SERVER_H

#include <stdint.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/net/telnet_reader.h"

namespace testing_support {

// A listening TCP socket on loopback with `backlog`, its port in `port`;
// -1 when there is none.
int loopback_listener(bool ipv6, int backlog, uint16_t& port);

// What the server does mid-run.
enum class MidRun { nothing, hang_up, stop_binary /* WONT BINARY */ };

// What the server does with its one client.
struct ServerScript {
    bool com_port = false;       // speaks the COM port control option
    bool refuse = false;         // answers the offer with DONT
    bool hang_up_on_offer = false;
    std::string stale;           // sent a few milliseconds after the client came
    bool hang_up_after_stale = false;
    std::string answer;          // to each CR, in two writes 2 ms apart
    int answer_delay_ms = 0;     // before each answer
    bool settings_unanswered = false;   // takes the option, answers no command
    int hang_up_on_rate = 0;     // on the nth SET-BAUDRATE, unanswered; 0: never
    int other_rate_on = 0;       // the nth SET-BAUDRATE answered with 9600; 0: never
    // Once `mid_run_after` data bytes came, or (0) after the answer to the
    // first CR.
    MidRun mid_run = MidRun::nothing;
    size_t mid_run_after = 0;
};

class ScriptedServer {
public:
    explicit ScriptedServer(ServerScript script, bool ipv6 = false);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    bool ok() const { return listener_ >= 0; }
    // "PREFIX127.0.0.1:PORT", or with [::1].
    std::string address(const std::string& prefix) const;
    // The data bytes the client sent.
    std::string data() const;
    // Each COM port command's values, in the order they came.
    std::map<int, std::vector<uint32_t>> commands() const;
    // Every command, as it came.
    std::vector<int> order() const;
    // When it last hung up or withdrew binary transmission; the clock's
    // epoch while it has not.
    std::chrono::steady_clock::time_point acted_at() const;

private:
    void serve();
    bool take(int client, uint8_t byte);
    bool act_mid_run(int client);
    void hang_up(int client);
    void negotiate(int client);
    bool acknowledge(int client);
    void send_bytes(int fd, const std::string& bytes);

    ServerScript script_;
    bool ipv6_;
    int listener_ = -1;
    uint16_t port_ = 0;
    host::TelnetReader reader_;
    std::atomic<bool> stop_{false};
    std::atomic<std::chrono::steady_clock::rep> acted_at_{0};
    bool acted_mid_run_ = false;
    mutable std::mutex mutex_;
    std::string data_;
    std::map<int, std::vector<uint32_t>> commands_;
    std::vector<int> order_;
    std::thread thread_;
};

}  // namespace testing_support

#endif
