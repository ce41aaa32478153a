/*
 * Both branches define the same constant, so its users need no conditional.
 */
#include "download/pacing_profile.h"

#ifdef KIVRO_PACING_SHORT
const PacingProfile pacing_profile = {15, 20, 25, 15};
#else
const PacingProfile pacing_profile = {50, 25, 50, 15};
#endif
