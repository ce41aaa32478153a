#include "support/dosbox_session.h"

#include <cctype>

#include <filesystem>
#include <fstream>

#include "support/child_process.h"
#include "support/run_program.h"

namespace testing_support {

namespace {

namespace fs = std::filesystem;

void write_all(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Before the first case and before each case (see before_case); DOSBox's
// start leaves its clock furthest behind.
const char kSettleAtStart[] = "WAITMS 500";
const char kSettleBeforeCase[] = "WAITMS 100";

// A configuration with nothing DOSBox does not need: no sound, no joystick,
// no memory managers. Fixed cycles keep its CPU use low while the program
// under test busy-waits, and give every run the same machine.
std::string configuration(const std::vector<std::string>& serial, const std::string& cycles) {
    return "[sdl]\nfullscreen=false\n"
           "[dosbox]\nmachine=svga_s3\nmemsize=4\n"
           "[cpu]\ncore=normal\ncputype=386\ncycles=" + cycles + "\n"
           "[mixer]\nnosound=true\n"
           "[midi]\nmpu401=none\nmididevice=none\n"
           "[sblaster]\nsbtype=none\n"
           "[gus]\ngus=false\n"
           "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
           "[joystick]\njoysticktype=none\n"
           "[serial]\nserial1=" + serial[0] + "\nserial2=" + serial[1] +
           "\nserial3=disabled\nserial4=disabled\n"
           "[dos]\nxms=false\nems=false\numb=false\n";
}

}  // namespace

std::string dosbox_path() { return find_on_path("dosbox"); }

DosboxSession::DosboxSession(const std::string& wait_program) : drive_(folder_.path("c")) {
    fs::create_directories(drive_);
    batch_.push_back("@echo off");
    put_program(wait_program, "WAITMS.COM");
    batch_.push_back(kSettleAtStart);
}

void DosboxSession::put_file(const std::string& dos_name, const std::string& bytes) {
    write_all(drive_ + "/" + dos_name, bytes);
}

std::string DosboxSession::file(const std::string& dos_name) const {
    // DOSBox writes new files under upper-case names.
    for (const auto& entry : fs::directory_iterator(drive_)) {
        std::string name = entry.path().filename().string();
        if (name.size() != dos_name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(name[i])) !=
                std::toupper(static_cast<unsigned char>(dos_name[i])))
                same = false;
        if (same) return read_file(entry.path().string());
    }
    return "";
}

void DosboxSession::wire_serial(int n, uint16_t tcp_port) {
    // transparent: the bytes alone, no handshake lines of DOSBox's own;
    // txdelay:0: each byte goes out at once instead of being gathered.
    serial_[n - 1] = "nullmodem server:127.0.0.1 port:" + std::to_string(tcp_port) +
                     " transparent:1 txdelay:0";
}

std::vector<std::string> DosboxSession::before_case() const { return {kSettleBeforeCase}; }

// DOSBox's shell has no %ERRORLEVEL%. "if errorlevel N" holds for a status
// of N or more; only the line for the exact status writes. Appending, since
// the shell opens the target even when the condition fails.
std::vector<std::string> DosboxSession::record_status(const std::string& file) const {
    std::vector<std::string> lines;
    for (int status = 0; status < 255; ++status)
        lines.push_back("if errorlevel " + std::to_string(status) + " if not errorlevel " +
                        std::to_string(status + 1) + " echo " + std::to_string(status) + " >> " + file);
    lines.push_back("if errorlevel 255 echo 255 >> " + file);
    return lines;
}

bool DosboxSession::run(std::chrono::seconds limit) {
    put_file("RUN.BAT", batch_text() + "exit\r\n");
    write_all(folder_.path("dosbox.conf"), configuration(serial_, cycles_));

    ChildProcess dosbox;
    bool started = dosbox.start(
        {dosbox_path(), "-conf", folder_.path("dosbox.conf"), "-c", "mount c \"" + drive_ + "\"",
         "-c", "c:", "-c", "RUN.BAT"},
        // No window, no sound device; its default configuration file goes to
        // the session's folder rather than the user's.
        {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + folder_.dir()},
        folder_.path("dosbox.log"));
    return started && dosbox.wait(limit);
}

std::string DosboxSession::log() const { return read_file(folder_.path("dosbox.log")); }

}  // namespace testing_support
