// Where the software PC's serial ports lead on Windows: KIVRO_COM1 and
// KIVRO_COM2, COM1 and COM2 when they are not set; a COM port or a
// network line.
#include <string>

#include "platform/host/net/tcp_client_line.h"
#include "platform/host/runtime/machine_slot.h"
#include "platform/host/runtime/unnamed_line.h"
#include "platform/host/windows/com_line.h"
#include "platform/host/windows/windows_time.h"

namespace host {

namespace {

std::shared_ptr<LineBackend> line_from_environment(const char* variable, const char* fallback) {
    std::string where = configured_line(variable, fallback);
    if (where.empty()) return std::make_shared<UnnamedLine>(variable, fallback);
    if (std::shared_ptr<LineBackend> network = network_line(where)) return network;
    return std::make_shared<ComLine>(where);
}

}  // namespace

std::unique_ptr<PcMachine> make_host_machine() {
    return std::make_unique<PcMachine>(std::make_unique<WindowsTime>(), line_from_environment("KIVRO_COM1", "COM1"),
                                       line_from_environment("KIVRO_COM2", "COM2"));
}

}  // namespace host
