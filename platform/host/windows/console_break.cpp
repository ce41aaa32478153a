// The console's control events run their handler on a thread of their own.
// Ctrl-C and Ctrl-Break are taken and the program goes on to its abort
// point. Closing the window, logging off or shutting down ends the process
// once the handler returns, so for those the handler waits: the program
// gives the port back and ends the process meanwhile, well within the few
// seconds the system allows.
#include "platform/host/windows/console_break.h"

#include "platform/host/runtime/process.h"

namespace {

const DWORD kEndingGraceMs = 4000;

HANDLE interrupted = CreateEventW(nullptr, TRUE, FALSE, nullptr);

BOOL WINAPI on_console_event(DWORD event) {
    host::request_interruption();
    SetEvent(interrupted);
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) Sleep(kEndingGraceMs);
    return TRUE;
}

}  // namespace

namespace host {

HANDLE interruption_event() { return interrupted; }

void install_signal_handlers() { SetConsoleCtrlHandler(on_console_event, TRUE); }

}  // namespace host
