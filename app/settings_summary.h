// The summary of the chosen line settings, and the line byte built with it.
#ifndef KIVRO_APP_SETTINGS_SUMMARY_H
#define KIVRO_APP_SETTINGS_SUMMARY_H

// Prints each setting or its error text, puts port 1 in place of a port that
// is not 1 or 2, and builds link_settings.line_byte, where an out-of-range
// value stands for its default.
void print_settings_summary();

#endif
