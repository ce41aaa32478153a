// Where the software PC's serial ports lead on this host: KIVRO_COM1 and
// KIVRO_COM2, like a PC emulator's configuration. They are the host's
// business, not the program's command line.
#include <string>

#include "platform/host/net/tcp_client_line.h"
#include "platform/host/runtime/machine_slot.h"
#include "platform/host/runtime/unnamed_line.h"
#include "platform/host/posix/real_time.h"
#include "platform/host/posix/tty_line.h"

namespace host {

namespace {

std::shared_ptr<LineBackend> line_from_environment(const char* variable, const char* fallback) {
    std::string where = configured_line(variable, fallback);
    if (where.empty()) return std::make_shared<UnnamedLine>(variable, fallback);
    if (std::shared_ptr<LineBackend> network = network_line(where)) return network;
    return std::make_shared<TtyLine>(where);
}

}  // namespace

std::unique_ptr<PcMachine> make_host_machine() {
    return std::make_unique<PcMachine>(std::make_unique<RealTime>(), line_from_environment("KIVRO_COM1", "/dev/ttyS0"),
                                       line_from_environment("KIVRO_COM2", "/dev/ttyS1"));
}

}  // namespace host
