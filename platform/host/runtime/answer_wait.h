// The wait for a board's answer (platform.h's delay_for_answer) on the
// software PC: the PC's own window first, as on a PC; then, where the line
// holds bytes back on their way (an adapter's latency timer, a network),
// up to the line's allowance more, ending once the awaited prompt has
// entered the UART and the line has been quiet for two character times.
// The host's line policy, beside the PC rather than in it.
#ifndef KIVRO_PLATFORM_HOST_RUNTIME_ANSWER_WAIT_H
#define KIVRO_PLATFORM_HOST_RUNTIME_ANSWER_WAIT_H

#include <stdint.h>

#include "platform/host/pc/pc_machine.h"

namespace host {

// `pause` is the program's own pause of `ms` (with what the runtime does in
// each pause); it is run first.
void wait_for_answer(PcMachine& machine, uint16_t ms, uint8_t prompt, void (*pause)(uint16_t ms));

// The allowance of the line the program last sent on, in whole ms (at
// most 65535); 0 while it is not open.
uint16_t answer_allowance_ms(PcMachine& machine);

}  // namespace host

#endif
