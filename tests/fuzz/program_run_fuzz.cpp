// The whole program on the virtual PC with an arbitrary command line: the
// input's first byte sets up the boards on COM1 and COM2, the rest is split
// at NUL bytes into arguments. Two small files lie in the working folder
// (prog.hex and prog.bas) for the arguments to name. Whatever the command
// line, the run must end with 0, 1 or 255, end its output with "Download
// Completed..." exactly when it ends with 0, and leave both ports as the
// BIOS left them.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/link_settings.h"
#include "app/program_entry.h"
#include "platform/host/posix/console_capture.h"
#include "platform/host/runtime/process.h"
#include "tests/virtual_pc/virtual_pc.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

const uint8_t kVector[3] = {0, 0x0C, 0x0B};

// The folder the program runs in; made once, removed at exit.
const std::string& work_folder() {
    static std::string folder;
    if (!folder.empty()) return folder;
    std::string pattern = (std::filesystem::temp_directory_path() / "kivro-fuzz-run-XXXXXX").string();
    FUZZ_CHECK(mkdtemp(&pattern[0]) != nullptr, "a working folder");
    folder = pattern;
    std::ofstream(folder + "/prog.hex") << ":0300300002337A1E\r\n:00000001FF\r\n";
    std::ofstream(folder + "/prog.bas") << "10 PRINT 1\n20 END\n";
    std::atexit([] {
        unlink((folder + "/prog.hex").c_str());
        unlink((folder + "/prog.bas").c_str());
        rmdir(folder.c_str());
    });
    return folder;
}

// The program runs in the work folder; the fuzzer's own paths stay as
// they were.
int run_in_work_folder(int argc, char** argv) {
    int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    FUZZ_CHECK(here >= 0 && chdir(work_folder().c_str()) == 0, "into the work folder");
    int status = host::run_in_process([&] { return kivro_main(argc, argv); });
    FUZZ_CHECK(fchdir(here) == 0, "back from the work folder");
    close(here);
    return status;
}

// Two bits a port: the board's personality, and whether it misbehaves.
board::Config board_for(uint8_t bits) {
    board::Config config;
    config.personality = bits & 1 ? board::Personality::basic : board::Personality::loader;
    if (bits & 2) {
        config.faults.stop_after_lines = 2;
        config.faults.chatter_bytes = 40;
    }
    return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::vector<std::string> words = {"kivro"};
    std::string current;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(current);
            current.clear();
        } else {
            current += char(data[i]);
        }
    }
    words.push_back(current);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    host::virtual_pc_start({board_for(data[0]), board_for(uint8_t(data[0] >> 2))});
    link_settings = LinkSettings{0, 9600, 8, 1, 0, 0x00E3, 0};
    host::console_capture_begin();
    int status = run_in_work_folder(int(words.size()), argv.data());
    std::string output = host::console_capture_end();

    FUZZ_CHECK(status == 0 || status == 1 || status == 255, "the exit status is one of the table's");
    const std::string done = "Download Completed...\n";  // the last line of a good run
    bool completed = output.size() >= done.size() && output.compare(output.size() - done.size(), done.size(), done) == 0;
    FUZZ_CHECK(completed == (status == 0), "\"Download Completed...\" ends the run exactly when it succeeds");
    for (int com = 1; com <= 2; ++com) {
        host::UartRegisters uart = host::inspect_uart(com);
        FUZZ_CHECK(uart.ier == 0 && uart.mcr == 0 && (uart.lcr & 0x80) == 0, "both UARTs are left quiet");
        FUZZ_CHECK(host::inspect_vector(kVector[com]) == host::bios_default_handler(), "both vectors are back");
    }
    FUZZ_CHECK((host::inspect_pic().mask & 0x18) == 0x18, "both serial lines are masked again");
    FUZZ_CHECK(host::unexpected_interrupts() == 0, "no interrupt reached another handler");
    return 0;
}
