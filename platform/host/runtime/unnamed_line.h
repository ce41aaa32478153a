// The line of a port whose variable (KIVRO_COM1, KIVRO_COM2) is set but
// empty, as a script's KIVRO_COM1=$PORT leaves it when PORT is unset: it
// cannot be opened, and says so. It never stands for the default line,
// which on many machines is the system's console or some other device
// that the user did not name.
#ifndef KIVRO_PLATFORM_HOST_RUNTIME_UNNAMED_LINE_H
#define KIVRO_PLATFORM_HOST_RUNTIME_UNNAMED_LINE_H

#include <string>

#include "platform/host/pc/line_backend.h"

namespace host {

class UnnamedLine : public LineBackend {
public:
    // `fallback`: what the variable unset would have named.
    UnnamedLine(std::string variable, std::string fallback);

    std::string name() const override { return "not named"; }
    bool open(const UartFrame& frame, const LineEvents& events, std::string& reason) override;
    bool configure(const UartFrame&, std::string&) override { return true; }
    void set_modem_lines(bool, bool) override {}
    bool transmit(uint8_t, uint64_t) override { return false; }
    void close() override {}

private:
    std::string variable_;
    std::string fallback_;
};

}  // namespace host

#endif
