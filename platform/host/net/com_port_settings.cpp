/*
 * Translates a UART frame into the option's codes through frame_settings, and single codes into
 * words, falling back to the bare number for a parity or stop code it does not know.
 */
#include "platform/host/net/com_port_settings.h"

namespace host {

using namespace com_port;

namespace {

uint8_t parity_of(FrameParity parity) {
    // Indexed by FrameParity's numeric value, so the order must follow that enum; an enumerator
    // added there needs an entry here, or the read runs past the end.
    static const uint8_t kCodes[] = {kParityNone, kParityOdd, kParityEven, kParityMark, kParitySpace};
    return kCodes[static_cast<int>(parity)];
}

uint8_t stop_size_of(uint8_t half_bits) {
    // The count of half bits is not the code: 4 half bits (two stop bits) become code 2, while 2,
    // like any other count, becomes 1.
    switch (half_bits) {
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
    FrameSettings f = frame_settings(frame);
    ComPortSettings s;
    s.baud = f.rate;
    s.data_size = f.data_bits;
    s.parity = parity_of(f.parity);
    s.stop_size = stop_size_of(f.stop_half_bits);
    return s;
}

std::string describe_baud(uint32_t baud) { return std::to_string(baud) + " baud"; }

std::string describe_data_size(uint8_t size) { return std::to_string(size) + " data bits"; }

std::string describe_parity(uint8_t parity) {
    static const char* const kNames[] = {"none", "odd", "even", "mark", "space"};
    if (parity == kParityNone) return "no parity";
    // Codes start at 1, so even parity, 3, reads kNames[2].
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
