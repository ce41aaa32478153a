// How much longer than on a PC's own UART an answer may take to reach the
// program over a COM port: at least kSerialDeviceAllowanceNs, and where the
// adapter's driver keeps a latency timer for the port in the registry (the
// most common adapters' driver does, under its bus's devices), that timer
// and 10 ms when that is longer. A port without one keeps the least,
// silently.
#ifndef KIVRO_PLATFORM_HOST_WINDOWS_ADAPTER_LATENCY_H
#define KIVRO_PLATFORM_HOST_WINDOWS_ADAPTER_LATENCY_H

#include <stdint.h>

#include <string>

namespace host {

// For the port as the user names it: "COM7", "\\.\COM12".
uint64_t com_answer_allowance_ns(const std::string& port);

}  // namespace host

#endif
