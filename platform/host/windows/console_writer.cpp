#include "platform/host/windows/console_writer.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>

#include "platform/host/loop/windows_event_loop.h"
#include "platform/host/runtime/process.h"

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// While ending: how long the console may take nothing before it is given
// up, and how long it may take in all.
const std::chrono::milliseconds kEndingStall(200);
const std::chrono::milliseconds kEndingLimit(1000);
// The most one write hands over: a console refuses much larger ones on
// older Windows, and each part that goes out shows the console is taking.
const size_t kMostPerWrite = 4096;

struct Writer {
    std::mutex mutex;
    std::deque<ConsoleJob> jobs;
    HANDLE thread = nullptr;
    HANDLE work = nullptr;  // auto-reset: jobs were added
    HANDLE idle = nullptr;  // manual-reset: no job waiting or running
    std::atomic<bool> gone{false};
    std::atomic<unsigned> taken{0};  // parts the console has taken so far
    Clock::time_point ending_since;
    bool ending = false;
};

Writer writer;

// Only the writer thread's.
std::function<void(const std::string&)> diverted;

DWORD WINAPI run_jobs(void*) {
    for (;;) {
        ConsoleJob job;
        {
            std::lock_guard<std::mutex> lock(writer.mutex);
            if (writer.gone.load()) writer.jobs.clear();
            if (writer.jobs.empty()) {
                SetEvent(writer.idle);
            } else {
                job = std::move(writer.jobs.front());
                writer.jobs.pop_front();
            }
        }
        if (job) job();
        else WaitForSingleObject(writer.work, INFINITE);
    }
}

bool started() {
    static bool tried = false;
    if (tried) return writer.thread != nullptr;
    tried = true;
    writer.work = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    writer.idle = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    if (writer.work == nullptr || writer.idle == nullptr) return false;
    writer.thread = CreateThread(nullptr, 0, run_jobs, nullptr, 0, nullptr);
    return writer.thread != nullptr;
}

// The rest is left to the writer thread, which a console that takes
// nothing may hold for good: the process's end takes it down. Where the
// system can cancel its write, it comes out now.
void give_up() {
    writer.gone.store(true);
    CancelSynchronousIo(writer.thread);
}

// Until the writer is idle or the user interrupts the program: true when
// it is idle.
// In the event loop: the lines are served and the PC's devices kept going
// while the console takes its time.
bool wait_idle_or_interruption() { return wait_interruptible(&writer.idle, 1, -1) == 1; }

bool wait_idle_for(Clock::duration limit) {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(limit).count();
    return WaitForSingleObject(writer.idle, static_cast<DWORD>(ms > 0 ? ms : 0)) == WAIT_OBJECT_0;
}

// The interruption is already in: only the console's taking counts, each
// part it takes earning another stall's time, never more than the limit.
bool wait_while_ending() {
    Clock::time_point now = Clock::now();
    if (!writer.ending) {
        writer.ending = true;
        writer.ending_since = now;
    }
    Clock::time_point limit = writer.ending_since + kEndingLimit;
    for (;;) {
        unsigned taken = writer.taken.load();
        Clock::time_point deadline = now + kEndingStall < limit ? now + kEndingStall : limit;
        if (wait_idle_for(deadline - now)) return true;
        now = Clock::now();
        if (writer.taken.load() == taken || now >= limit) break;
    }
    give_up();
    return false;
}

}  // namespace

void console_writer_post(ConsoleJob job) {
    if (writer.gone.load()) return;
    if (!started()) {
        job();  // no thread to be had: written as a plain program would
        return;
    }
    {
        std::lock_guard<std::mutex> lock(writer.mutex);
        writer.jobs.push_back(std::move(job));
        ResetEvent(writer.idle);
    }
    SetEvent(writer.work);
}

bool console_writer_wait() {
    if (writer.gone.load()) return false;
    if (writer.thread == nullptr) return true;
    if (!abort_pending()) return wait_idle_or_interruption();
    return wait_while_ending();
}

bool console_writer_run(ConsoleJob job) {
    console_writer_post(std::move(job));
    return console_writer_wait();
}

bool console_writer_idle() {
    if (writer.gone.load()) return false;
    return writer.thread == nullptr || WaitForSingleObject(writer.idle, 0) == WAIT_OBJECT_0;
}

void console_writer_out(const char* text, size_t length) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    while (length > 0 && !writer.gone.load()) {
        DWORD n = 0;
        DWORD part = static_cast<DWORD>(length < kMostPerWrite ? length : kMostPerWrite);
        if (!WriteFile(out, text, part, &n, nullptr) || n == 0) {
            writer.gone.store(true);  // nowhere left to write to; nothing to tell either
            return;
        }
        writer.taken.fetch_add(1);
        text += n;
        length -= n;
    }
}

void console_writer_text(const std::string& text) {
    if (diverted) diverted(text);
    else console_writer_out(text.data(), text.size());
}

void console_writer_divert(std::function<void(const std::string&)> through) { diverted = std::move(through); }

}  // namespace host
