#ifndef KIVRO_APP_USAGE_H
#define KIVRO_APP_USAGE_H

// Prints the usage block; its last line has no line end.
void show_usage();

#endif
