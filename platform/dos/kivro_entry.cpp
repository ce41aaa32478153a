// The Kivro program on DOS.
#include "app/program_entry.h"
#include "platform/dos/runtime.h"

int program_main(int argc, char** argv) { return kivro_main(argc, argv); }
