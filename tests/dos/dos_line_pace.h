// The pace of a run as the board saw it, from its log of bytes received:
// figures for the tests to print, not to judge (a shared machine's load
// moves them).
#ifndef KIVRO_TESTS_DOS_DOS_LINE_PACE_H
#define KIVRO_TESTS_DOS_DOS_LINE_PACE_H

#include <stddef.h>

#include <vector>

#include "support/board_process.h"

namespace dos_testing {

// The median of the gaps between bytes `first` to `last` (inclusive) of
// `log`, in milliseconds, leaving out each gap next to a byte for which
// `skip` holds (the pauses around a line's end are not a character's); -1
// when there are none.
double median_gap_ms(const std::vector<testing_support::ReceivedByte>& log, size_t first, size_t last,
                     bool (*skip)(unsigned char byte));

// The time from byte `from` to byte `to` of `log`, in milliseconds; -1 when
// the log does not reach `to`.
double span_ms(const std::vector<testing_support::ReceivedByte>& log, size_t from, size_t to);

}  // namespace dos_testing

#endif
