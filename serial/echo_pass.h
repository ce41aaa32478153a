#ifndef KIVRO_SERIAL_ECHO_PASS_H
#define KIVRO_SERIAL_ECHO_PASS_H

// Prints every byte the board has sent so far, oldest first.
void echo_pass();

#endif
