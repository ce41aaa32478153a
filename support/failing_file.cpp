#include "support/failing_file.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/board_process.h"
#include "support/run_program.h"

namespace testing_support {

bool link_failing_at_once(const std::string& path) { return symlink("/proc/self/mem", path.c_str()) == 0; }

// The helper is sleep(1), its arguments its path and the number of seconds
// with as many leading zeros as make the size: "/usr/bin/sleep\0" "000...1000000\0".
FileFailingLater::FileFailingLater(const std::string& path, size_t size) {
    const std::string program = find_on_path("sleep");
    const std::string seconds = "1000000";
    if (program.empty() || size < program.size() + seconds.size() + 2) return;
    std::string argument = std::string(size - program.size() - seconds.size() - 2, '0') + seconds;
    content_ = program + '\0' + argument + '\0';
    ChildStart how;
    how.argv = {program, argument};
    if (!helper_.start(how)) return;
    target_ = "/proc/" + std::to_string(helper_.pid()) + "/cmdline";
    // Until the helper has become sleep, the file shows our own arguments.
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (read_file(target_) != content_ && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (read_file(target_) != content_ || symlink(target_.c_str(), path.c_str()) != 0) fail();
}

FileFailingLater::~FileFailingLater() { fail(); }

// Once it has been reaped, /proc has no process behind the file.
void FileFailingLater::fail() { helper_.kill_now(); }

}  // namespace testing_support
