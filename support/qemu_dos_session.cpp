/*
 * Runs a DOS batch in a virtual machine that boots from a private floppy image. Files gather in an
 * input folder until run() copies them and the batch onto the image, boots it and copies the
 * floppy's files to an output folder, where file() looks. What goes wrong on the way is added to
 * failure_, which log() shows first; an entry made before run() keeps the machine from starting.
 * The exit status tells the batch's own end from a reset.
 */
#include "support/qemu_dos_session.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/child_process.h"
#include "support/run_program.h"

namespace testing_support {

namespace {

namespace fs = std::filesystem;

// What POWEROFF writes to the exit port; QEMU then ends with twice it plus one.
const int kBatchDone = 0;
// 0 * 2 + 1 = 1, so a machine that -no-reboot ends with status 0 on a reset does not pass for a
// finished batch.
const int kExitAtBatchEnd = kBatchDone * 2 + 1;
const char kScreenFile[] = "SCREEN.TXT";

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

void write_all(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool is_file(const std::string& path) {
    struct stat about;
    // stat follows links, so a link to an image counts as a file; a directory does not.
    return stat(path.c_str(), &about) == 0 && S_ISREG(about.st_mode);
}

// The serial port's line to the board: no Nagle delay, so each byte leaves
// when the UART sends it, as the board's log must see it.
std::string serial_socket(int n, uint16_t tcp_port) {
    // For n = 1 the id is com1, which run() names again as chardev:com1; the two must stay in
    // step.
    return "socket,id=com" + std::to_string(n) + ",host=127.0.0.1,port=" + std::to_string(tcp_port) +
           ",nodelay=on";
}

}  // namespace

std::string freedos_image() {
    const char* given = std::getenv("KIVRO_FREEDOS_IMAGE");
    // A variable that is set but empty counts as unset.
    return given != nullptr && *given != '\0' ? given : KIVRO_FREEDOS_DEFAULT;
}

std::string qemu_dos_unavailable() {
    if (find_on_path("qemu-system-i386").empty()) return "qemu-system-i386 is not installed";
    if (find_on_path("mcopy").empty()) return "mcopy (mtools) is not installed";
    if (!is_file(freedos_image()))
        return "no FreeDOS floppy at " + freedos_image() + " (KIVRO_FREEDOS_IMAGE gives its path)";
    return "";
}

QemuDosSession::QemuDosSession(const std::string& power_off_program, const std::string& screen_program)
    : image_(folder_.path("floppy.img")), files_in_(folder_.path("in")), files_out_(folder_.path("out")) {
    fs::create_directories(files_in_);
    fs::create_directories(files_out_);
    // The shared image may be read-only; the copy must take our files.
    std::error_code error;
    fs::copy_file(freedos_image(), image_, fs::copy_options::overwrite_existing, error);
    fs::permissions(image_, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, error);
    // A failed copy is kept, not thrown: run() then returns false before it starts anything, and
    // log() tells why.
    if (error) failure_ = "cannot copy " + freedos_image() + ": " + error.message() + "\n";
    // First in the batch, so that the shell echoes none of the lines that follow.
    batch_.push_back("@echo off");
    put_program(power_off_program, "POWEROFF.COM");
    put_program(screen_program, "SCREEN.COM");
}

// Names on the host can differ by case alone; upper case here and in file() makes "a.hex" and
// "A.HEX" one name.
void QemuDosSession::put_file(const std::string& dos_name, const std::string& bytes) {
    write_all(files_in_ + "/" + upper(dos_name), bytes);
}

// Looks only at what came back from the floppy: a file from put_file() cannot be read here before
// run() has copied it in and out again.
std::string QemuDosSession::file(const std::string& dos_name) const {
    return read_file(files_out_ + "/" + upper(dos_name));
}

void QemuDosSession::wire_serial(int n, uint16_t tcp_port) { serial_[n - 1] = serial_socket(n, tcp_port); }

// FreeDOS's shell expands %ERRORLEVEL%.
std::vector<std::string> QemuDosSession::record_status(const std::string& file) const {
    return {"echo %ERRORLEVEL% > " + file};
}

// Takes the batch as it stands now, so cases and lines added after run() has begun do not reach
// the floppy.
bool QemuDosSession::copy_files_in() {
    // POWEROFF flushes DOS's buffers and ends the machine: nothing written
    // before it is lost, and no timeout stands in for the end.
    write_all(files_in_ + "/AUTOEXEC.BAT", batch_text() + "SCREEN > " + kScreenFile + "\r\nPOWEROFF " +
                                               std::to_string(kBatchDone) + "\r\n");
    ProgramRun copy;
    copy.path = find_on_path("mcopy");
    // With -o mcopy replaces a file of the same name, such as an AUTOEXEC.BAT already on the
    // floppy, without asking.
    copy.args = {"-o", "-i", image_};
    for (const auto& entry : fs::directory_iterator(files_in_)) copy.args.push_back(entry.path().string());
    copy.args.push_back("::/");
    ProgramResult result = run_program(copy);
    if (result.status == 0) return true;
    failure_ += "mcopy could not put the files on the floppy:\n" + result.output;
    return false;
}

void QemuDosSession::copy_files_out() {
    ProgramRun copy;
    copy.path = find_on_path("mcopy");
    // The pattern goes to mcopy as it stands, and mcopy matches it against the floppy's root; -n
    // keeps it from asking before it overwrites a file on the host.
    copy.args = {"-n", "-i", image_, "::*", files_out_ + "/"};
    ProgramResult result = run_program(copy);
    if (result.status != 0) failure_ += "mcopy could not read the floppy back:\n" + result.output;
}

bool QemuDosSession::run(std::chrono::seconds limit) {
    // An entry in failure_ from the constructor or an earlier run ends this one before the floppy
    // is touched.
    if (!failure_.empty() || !copy_files_in()) return false;
    std::vector<std::string> argv = {find_on_path("qemu-system-i386"),
                                     "-display", "none", "-monitor", "none", "-parallel", "none",
                                     "-nic", "none",  // no network boot ROM to wait for
                                     "-no-reboot", "-m", "16",
                                     "-drive", "file=" + image_ + ",format=raw,if=floppy",
                                     "-boot", "a",
                                     "-device", "isa-debug-exit,iobase=0x501,iosize=1"};
    for (int n = 1; n <= 2; ++n) {
        // An unwired port still gets a -serial of its own, since QEMU numbers the ports by their
        // order: with COM2 alone wired, its line must be the second.
        if (serial_[n - 1] == "null") {
            argv.insert(argv.end(), {"-serial", "null"});
        } else {
            argv.insert(argv.end(), {"-chardev", serial_[n - 1], "-serial", "chardev:com" + std::to_string(n)});
        }
    }
    ChildProcess qemu;
    bool started = qemu.start(argv, {}, folder_.path("qemu.log"));
    bool ended = started && qemu.wait(limit);
    // Only after wait(): the machine has then ended or been killed, and mcopy does not read an
    // image that is still being written.
    copy_files_out();
    if (!started) failure_ += "qemu-system-i386 did not start\n";
    else if (!ended) failure_ += "the machine did not end within " + std::to_string(limit.count()) + " s\n";
    else if (qemu.status() != kExitAtBatchEnd)
        failure_ += "the machine ended with status " + std::to_string(qemu.status()) + " before the batch's end\n";
    // Trouble in reading the floppy back leaves this result as it is and shows in log().
    return started && ended && qemu.status() == kExitAtBatchEnd;
}

std::string QemuDosSession::log() const {
    return failure_ + read_file(folder_.path("qemu.log")) + "The screen at the batch's end:\n" + file(kScreenFile);
}

}  // namespace testing_support
