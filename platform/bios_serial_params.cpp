// The rates of the BIOS serial call, for the program's summary and
// handshake and for the host's model of the BIOS alike.
#include "platform/bios_serial_params.h"

const BiosRate kBiosRates[kBiosRateCount] = {
    {110, " 110 Baud\n"},   {150, " 150 Baud\n"},   {300, " 300 Baud\n "},  {600, " 600 Baud\n "},
    {1200, " 1200 Baud\n"}, {2400, " 2400 Baud\n"}, {4800, " 4800 Baud\n"}, {9600, " 9600 Baud\n"},
};
