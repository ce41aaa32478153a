#include "platform/host/net/com_port_settings.h"

namespace host {

using namespace com_port;

namespace {

const uint8_t kLcrEvenParity = 0x10;
const uint8_t kLcrStickParity = 0x20;

// With stick parity the parity bit is constant: 0 (space) where even
// parity is chosen, 1 (mark) where odd.
uint8_t parity_of(const UartFrame& frame) {
    if (!frame_parity(frame)) return kParityNone;
    bool even = (frame.lcr & kLcrEvenParity) != 0;
    if (frame.lcr & kLcrStickParity) return even ? kParitySpace : kParityMark;
    return even ? kParityEven : kParityOdd;
}

uint8_t stop_size_of(const UartFrame& frame) {
    switch (frame_stop_half_bits(frame)) {
    case 3: return kStopOneAndHalf;
    case 4: return kStopTwo;
    default: return kStopOne;
    }
}

}  // namespace

bool operator==(const ComPortSettings& a, const ComPortSettings& b) {
    return a.baud == b.baud && a.data_size == b.data_size && a.parity == b.parity && a.stop_size == b.stop_size;
}

ComPortSettings com_port_settings_for(const UartFrame& frame) {
    ComPortSettings s;
    uint32_t divisor = frame_divisor(frame);
    s.baud = (kUartBaseRate + divisor / 2) / divisor;
    s.data_size = frame_data_bits(frame);
    s.parity = parity_of(frame);
    s.stop_size = stop_size_of(frame);
    return s;
}

std::string describe_baud(uint32_t baud) { return std::to_string(baud) + " baud"; }

std::string describe_data_size(uint8_t size) { return std::to_string(size) + " data bits"; }

std::string describe_parity(uint8_t parity) {
    static const char* const kNames[] = {"none", "odd", "even", "mark", "space"};
    if (parity == kParityNone) return "no parity";
    if (parity >= kParityOdd && parity <= kParitySpace) return std::string(kNames[parity - 1]) + " parity";
    return "parity " + std::to_string(parity);
}

std::string describe_stop_size(uint8_t stop_size) {
    if (stop_size == kStopOne) return "1 stop bit";
    if (stop_size == kStopTwo) return "2 stop bits";
    if (stop_size == kStopOneAndHalf) return "1.5 stop bits";
    return "stop size " + std::to_string(stop_size);
}

}  // namespace host
