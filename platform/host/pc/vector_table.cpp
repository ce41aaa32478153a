/*
 * Keeps and prints interrupt vectors; the 8-bit index cannot leave the 256 entries, so none is
 * checked.
 */
#include "platform/host/pc/vector_table.h"

#include <cstdio>

namespace host {

VectorTable::VectorTable() {
    for (FarPtr& entry : entries_) entry = kBiosDefaultHandler;
}

FarPtr VectorTable::get(uint8_t vector) const {
    return entries_[vector];
}

void VectorTable::set(uint8_t vector, FarPtr handler) {
    entries_[vector] = handler;
}

}  // namespace host

std::ostream& operator<<(std::ostream& out, const FarPtr& address) {
    char text[16];
    // Formatting apart from the stream leaves its base and fill settings unchanged.
    std::snprintf(text, sizeof text, "%04X:%04X", address.segment, address.offset);
    return out << text;
}
