// A terminal server's serial port settings as the COM Port Control Option
// (RFC 2217) sets them, from the UART's frame: the rate its divisor gives,
// and its word length, parity and stop bits, in the option's own codes.
#ifndef KIVRO_PLATFORM_HOST_NET_COM_PORT_SETTINGS_H
#define KIVRO_PLATFORM_HOST_NET_COM_PORT_SETTINGS_H

#include <stdint.h>

#include <string>

#include "platform/host/pc/uart_frame.h"

namespace host {

namespace com_port {

// SET-PARITY's values.
const uint8_t kParityNone = 1;
const uint8_t kParityOdd = 2;
const uint8_t kParityEven = 3;
const uint8_t kParityMark = 4;
const uint8_t kParitySpace = 5;

// SET-STOPSIZE's values.
const uint8_t kStopOne = 1;
const uint8_t kStopTwo = 2;
const uint8_t kStopOneAndHalf = 3;

}  // namespace com_port

struct ComPortSettings {
    uint32_t baud = 9600;
    uint8_t data_size = 8;  // 5 to 8
    uint8_t parity = com_port::kParityNone;
    uint8_t stop_size = com_port::kStopOne;
};

bool operator==(const ComPortSettings& a, const ComPortSettings& b);
inline bool operator!=(const ComPortSettings& a, const ComPortSettings& b) { return !(a == b); }

// The server is asked for the rate the UART runs at (frame_settings).
ComPortSettings com_port_settings_for(const UartFrame& frame);

// Each setting in words: "9600 baud", "7 data bits", "even parity",
// "2 stop bits".
std::string describe_baud(uint32_t baud);
std::string describe_data_size(uint8_t size);
std::string describe_parity(uint8_t parity);
std::string describe_stop_size(uint8_t stop_size);

}  // namespace host

#endif
