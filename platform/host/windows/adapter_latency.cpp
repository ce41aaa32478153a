#include "platform/host/windows/adapter_latency.h"

#include <string.h>
#include <windows.h>

#include "platform/host/runtime/latency_allowance.h"

namespace host {

namespace {

// HKLM\...\Enum\FTDIBUS\<device>\<instance>\Device Parameters, with the
// port's name (PortName, "COM7") and its timer in ms (LatencyTimer).
const char kAdapters[] = "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";
const char kParameters[] = "Device Parameters";

// "\\.\COM12" and "com12" are both COM12.
std::string plain_port_name(const std::string& port) {
    std::string name = port.rfind("\\\\.\\", 0) == 0 ? port.substr(4) : port;
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
}

std::string subkey_name(HKEY key, DWORD index) {
    char name[256];
    DWORD length = sizeof name;
    if (RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return "";
    return std::string(name, length);
}

// The timer of an instance whose port is `port`, or 0.
unsigned long instance_timer_ms(HKEY device, const std::string& instance, const std::string& port) {
    HKEY parameters;
    std::string path = instance + "\\" + kParameters;
    if (RegOpenKeyExA(device, path.c_str(), 0, KEY_READ, &parameters) != ERROR_SUCCESS) return 0;
    char name[64];
    DWORD name_size = sizeof name;
    DWORD type = 0;
    DWORD ms = 0;
    DWORD ms_size = sizeof ms;
    bool ours = RegQueryValueExA(parameters, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &name_size) ==
                    ERROR_SUCCESS &&
                type == REG_SZ && plain_port_name(std::string(name, strnlen(name, name_size))) == port;
    bool timer = ours && RegQueryValueExA(parameters, "LatencyTimer", nullptr, &type, reinterpret_cast<BYTE*>(&ms),
                                          &ms_size) == ERROR_SUCCESS &&
                 type == REG_DWORD && ms <= kLongestLatencyTimerMs;
    RegCloseKey(parameters);
    return timer ? ms : 0;
}

unsigned long device_timer_ms(HKEY adapters, const std::string& device, const std::string& port) {
    HKEY key;
    if (RegOpenKeyExA(adapters, device.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    unsigned long ms = 0;
    for (DWORD i = 0; ms == 0; ++i) {
        std::string instance = subkey_name(key, i);
        if (instance.empty()) break;
        ms = instance_timer_ms(key, instance, port);
    }
    RegCloseKey(key);
    return ms;
}

unsigned long latency_timer_ms(const std::string& port) {
    HKEY adapters;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAdapters, 0, KEY_READ, &adapters) != ERROR_SUCCESS) return 0;
    unsigned long ms = 0;
    for (DWORD i = 0; ms == 0; ++i) {
        std::string device = subkey_name(adapters, i);
        if (device.empty()) break;
        ms = device_timer_ms(adapters, device, port);
    }
    RegCloseKey(adapters);
    return ms;
}

}  // namespace

uint64_t com_answer_allowance_ns(const std::string& port) {
    return latency_timer_allowance_ns(latency_timer_ms(plain_port_name(port)));
}

}  // namespace host
