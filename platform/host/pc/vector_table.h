// The real-mode interrupt vector table: 256 far addresses.
//
// Every entry starts at the BIOS's dummy handler, so that a vector put back
// by the program can be told from one left pointing at the program.
#ifndef KIVRO_PLATFORM_HOST_PC_VECTOR_TABLE_H
#define KIVRO_PLATFORM_HOST_PC_VECTOR_TABLE_H

#include <stdint.h>

#include <ostream>

#include "platform/platform.h"

namespace host {

// Where every vector points at power-up: the BIOS's dummy interrupt handler.
const FarPtr kBiosDefaultHandler = {0xFF53, 0xF000};
// Where interrupt_entry's one entry sits, in the program's own segment.
const FarPtr kProgramInterruptEntry = {0x0140, 0x1A20};

class VectorTable {
public:
    VectorTable();
    FarPtr get(uint8_t vector) const;
    void set(uint8_t vector, FarPtr handler);

private:
    FarPtr entries_[256];
};

}  // namespace host

// Far addresses compare and print as segment:offset.
inline bool operator==(const FarPtr& a, const FarPtr& b) { return a.segment == b.segment && a.offset == b.offset; }
inline bool operator!=(const FarPtr& a, const FarPtr& b) { return !(a == b); }
std::ostream& operator<<(std::ostream& out, const FarPtr& address);

#endif
