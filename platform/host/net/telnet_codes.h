// The Telnet protocol's command bytes and the options Kivro speaks, from
// the protocol's definition (commands) and the options' own (option codes).
#ifndef KIVRO_PLATFORM_HOST_NET_TELNET_CODES_H
#define KIVRO_PLATFORM_HOST_NET_TELNET_CODES_H

#include <stdint.h>

namespace host {

namespace telnet {

const uint8_t kIac = 255;   // "interpret as command": a command follows; doubled, a data byte 255
const uint8_t kDont = 254;
const uint8_t kDo = 253;
const uint8_t kWont = 252;
const uint8_t kWill = 251;
const uint8_t kSb = 250;    // subnegotiation begins
const uint8_t kSe = 240;    // subnegotiation ends

const uint8_t kBinary = 0;           // 8-bit data, no line-end rules
const uint8_t kEcho = 1;
const uint8_t kSuppressGoAhead = 3;
const uint8_t kComPort = 44;         // COM Port Control Option (RFC 2217)

}  // namespace telnet

}  // namespace host

#endif
