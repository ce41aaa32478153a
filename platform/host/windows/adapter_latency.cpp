/*
 * Finds how much longer a COM port's answers may take, from the timer its adapter keeps in the
 * registry. The port's name is brought to one plain form, then two nested walks go through the
 * devices and their instances until one yields a timer for that name. Zero means "no timer" at
 * every step, so a missing key or an unfit value reads the same as no match, and that 0 still goes
 * through latency_timer_allowance_ns().
 */
#include "platform/host/windows/adapter_latency.h"

#include <string.h>
#include <windows.h>

#include <functional>

#include "platform/host/runtime/latency_allowance.h"

namespace host {

namespace {

// HKLM\...\Enum\FTDIBUS\<device>\<instance>\Device Parameters, with the
// port's name (PortName, "COM7") and its timer in ms (LatencyTimer).
const char kAdapters[] = "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";
const char kParameters[] = "Device Parameters";

// "\\.\COM12" and "com12" are both COM12.
std::string plain_port_name(const std::string& port) {
    // Searching from position 0 matches the four-character prefix only at the start of the name.
    std::string name = port.rfind("\\\\.\\", 0) == 0 ? port.substr(4) : port;
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
}

// The first answer other than 0 of `look` for a subkey of `key`, or 0.
unsigned long first_of_subkeys(HKEY key, const std::function<unsigned long(HKEY)>& look) {
    for (DWORD i = 0;; ++i) {
        char name[256];
        // RegEnumKeyExA replaces this with the name's length, so it must be reset for each subkey.
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return 0;
        HKEY subkey;
        // A subkey that cannot be opened is passed over; the walk goes on with the next.
        if (RegOpenKeyExA(key, name, 0, KEY_READ, &subkey) != ERROR_SUCCESS) continue;
        unsigned long answer = look(subkey);
        RegCloseKey(subkey);
        if (answer != 0) return answer;
    }
}

// The timer of an instance whose port is `port`, or 0.
unsigned long instance_timer_ms(HKEY instance, const std::string& port) {
    HKEY parameters;
    if (RegOpenKeyExA(instance, kParameters, 0, KEY_READ, &parameters) != ERROR_SUCCESS) return 0;
    char name[64];
    DWORD name_size = sizeof name;
    DWORD type = 0;
    DWORD ms = 0;
    DWORD ms_size = sizeof ms;
    // Registry strings may lack a final null, so strnlen stops at the size read.
    bool ours = RegQueryValueExA(parameters, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &name_size) ==
                    ERROR_SUCCESS &&
                type == REG_SZ && plain_port_name(std::string(name, strnlen(name, name_size))) == port;
    // A timer above the limit is dropped, not cut down to it.
    bool timer = ours && RegQueryValueExA(parameters, "LatencyTimer", nullptr, &type, reinterpret_cast<BYTE*>(&ms),
                                          &ms_size) == ERROR_SUCCESS &&
                 type == REG_DWORD && ms <= kLongestLatencyTimerMs;
    RegCloseKey(parameters);
    return timer ? ms : 0;
}

unsigned long latency_timer_ms(const std::string& port) {
    HKEY adapters;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAdapters, 0, KEY_READ, &adapters) != ERROR_SUCCESS) return 0;
    unsigned long ms = first_of_subkeys(adapters, [&](HKEY device) {
        return first_of_subkeys(device, [&](HKEY instance) { return instance_timer_ms(instance, port); });
    });
    RegCloseKey(adapters);
    return ms;
}

}  // namespace

uint64_t com_answer_allowance_ns(const std::string& port) {
    return latency_timer_allowance_ns(latency_timer_ms(plain_port_name(port)));
}

}  // namespace host
