// What a network line has yet to send, in the order it was put, and sends
// that never block: what a full socket does not take stays queued for the
// next try. It has no lock of its own: its line's lock guards it, and the
// line waits for room with that lock let go.
#ifndef KIVRO_PLATFORM_HOST_POSIX_SOCKET_OUTPUT_H
#define KIVRO_PLATFORM_HOST_POSIX_SOCKET_OUTPUT_H

#include <stdint.h>

#include <string>

namespace host {

// send_now's result when bytes are left for want of room.
const int kRoomNeeded = -3;

class SocketOutput {
public:
    void put(uint8_t byte) { queued_ += static_cast<char>(byte); }
    // Takes every byte of `bytes`, leaving it empty.
    void take_all(std::string& bytes);
    void clear() { queued_.clear(); }

    // 0 once all is sent, kRoomNeeded, or an errno value.
    int send_now(int fd);

private:
    std::string queued_;
};

// Waits up to `ms` for `fd` to take more.
void wait_for_room(int fd, int ms);

}  // namespace host

#endif
