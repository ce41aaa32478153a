#ifndef KIVRO_APP_PROGRAM_ENTRY_H
#define KIVRO_APP_PROGRAM_ENTRY_H

// The program: banner, command line, then the download. Returns the exit
// status. The platform's start-up code calls it and ends the process with
// its result.
int kivro_main(int argc, char** argv);

#endif
