// The board on a real serial device, to play it for another PC.
#ifndef KIVRO_BOARD_TOOL_DEVICE_LINE_H
#define KIVRO_BOARD_TOOL_DEVICE_LINE_H

#include <memory>
#include <string>

#include "board/tool/line.h"

namespace board_tool {

class DeviceLine : public Line {
public:
    static std::unique_ptr<DeviceLine> open(const std::string& path, const board::LineFormat& frame, bool parity_odd,
                                            std::string& error);
    ~DeviceLine() override;

    std::string address() const override { return path_; }
    std::vector<pollfd>& poll_set() override;
    LineChanges service(std::string& bytes) override;
    bool connected() const override { return true; }  // a cable has no way to say
    bool send(uint8_t byte) override;

private:
    DeviceLine() = default;

    int fd_ = -1;
    bool exclusive_ = false;  // TIOCEXCL is ours to clear
    std::string path_;
    std::vector<pollfd> fds_;
};

}  // namespace board_tool

#endif
