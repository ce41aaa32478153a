#include "platform/host/runtime/process.h"

#include <setjmp.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "platform/host/runtime/transfer_progress.h"
#include "platform/platform.h"

namespace {

std::atomic<bool> pending{false};  // set from signal handlers too
bool handling = false;
bool line_lost = false;  // what the pending abort is, when it is not the user
std::string pending_message;

AbortHandler abort_handler = nullptr;
std::vector<std::function<void()>> exit_hooks;
jmp_buf* harness = nullptr;

// What the console holds goes out before the devices are given back.
void finish_console() {
    console_flush();
    host::console_finish();
}

void run_exit_hooks() {
    while (!exit_hooks.empty()) {
        std::function<void()> hook = std::move(exit_hooks.back());
        exit_hooks.pop_back();
        hook();
    }
}

}  // namespace

void platform_on_abort(AbortHandler handler) { abort_handler = handler; }

bool platform_line_lost() { return line_lost; }

void platform_exit(uint8_t status) {
    finish_console();
    run_exit_hooks();
    if (harness != nullptr) longjmp(*harness, status + 1);
    std::_Exit(status);
}

namespace host {

void request_interruption() {
    pending.store(true);
    wake_program();
}

void request_abort(const std::string& message) {
    if (pending_message.empty()) pending_message = message;
    line_lost = true;
    pending.store(true);
}

bool abort_pending() { return pending.load(); }

void abort_point() {
    if (!abort_pending() || handling) return;  // the handler is already giving the port back
    handling = true;
    progress_stop();
    {
        // Gone before the handler runs, which ends the program (process.h).
        std::string message;
        message.swap(pending_message);
        if (!message.empty()) {
            console_flush();
            if (!console_at_line_start()) console_char('\n');  // not glued to the board's last prompt
            console_text(message.c_str());
            console_char('\n');
        }
    }
    AbortHandler handler = abort_handler;
    abort_handler = nullptr;
    if (handler != nullptr) handler();
    platform_exit(255);
}

void fail_run(const char* message) {
    progress_stop();
    console_failure(message);
    platform_exit(1);
}

void at_exit(std::function<void()> restore) { exit_hooks.push_back(std::move(restore)); }

namespace {

// As a new process would find it, and as the next code after an ended run
// must find it: nothing pending, no handler.
void forget_interruptions() {
    pending.store(false);
    handling = false;
    line_lost = false;
    pending_message.clear();
    abort_handler = nullptr;
}

}  // namespace

int run_in_process(const std::function<int()>& program) {
    jmp_buf here;
    jmp_buf* outer = harness;
    forget_interruptions();
    int status;
    int jumped = setjmp(here);
    if (jumped == 0) {
        harness = &here;
        status = program();
        finish_console();
        run_exit_hooks();
    } else {
        status = jumped - 1;
    }
    harness = outer;
    forget_interruptions();
    return status;
}

}  // namespace host
