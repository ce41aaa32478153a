// The pauses of an ASCII download, in milliseconds, fixed when the program
// is built: the standard profile, or the short one (KIVRO_PACING_SHORT).
#ifndef KIVRO_DOWNLOAD_PACING_PROFILE_H
#define KIVRO_DOWNLOAD_PACING_PROFILE_H

#include <stdint.h>

struct PacingProfile {
    uint16_t per_byte;         // after each byte that is not a line feed
    uint16_t after_line_feed;  // before the carriage return that ends a line
    uint16_t after_prompt;     // once the board's '>' has arrived
    uint16_t at_end;           // once the file has been closed
};

extern const PacingProfile pacing_profile;

#endif
