/*
 * Holds the settings the command line changes, starting at 9600 baud, 8N1.
 */
#include "app/link_settings.h"

LinkSettings link_settings = {0, 9600, 8, 1, 0, 0x00E3, 0};

char file_name[kNameBufferSize];
