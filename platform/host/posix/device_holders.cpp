#include "platform/host/posix/device_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace host {

namespace {

// Sockets, pipes and the like are no device: skipped without a stat.
bool may_be_device(const char* fd_path) {
    char target[64];
    ssize_t n = readlink(fd_path, target, sizeof target);
    return n > 0 && target[0] == '/';
}

bool holds(const std::string& process, dev_t device) {
    std::string fds = process + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (dir == nullptr) return false;  // gone, or not ours to see
    bool found = false;
    while (!found) {
        dirent* entry = readdir(dir);
        if (entry == nullptr) break;
        if (entry->d_name[0] == '.') continue;
        std::string path = fds + "/" + entry->d_name;
        struct stat info;
        found = may_be_device(path.c_str()) && stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode) &&
                info.st_rdev == device;
    }
    closedir(dir);
    return found;
}

std::string command_name(const std::string& process) {
    std::string name;
    int fd = open((process + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return name;
    char text[64];
    ssize_t n = read(fd, text, sizeof text);
    close(fd);
    if (n > 0) name.assign(text, static_cast<size_t>(n));
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

}  // namespace

std::vector<DeviceHolder> device_holders(dev_t device, pid_t ignored) {
    std::vector<DeviceHolder> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return found;
    pid_t self = getpid();
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid == self || pid == ignored) continue;
        std::string process = std::string("/proc/") + entry->d_name;
        if (holds(process, device)) found.push_back({static_cast<pid_t>(pid), command_name(process)});
    }
    closedir(proc);
    std::sort(found.begin(), found.end(), [](const DeviceHolder& a, const DeviceHolder& b) { return a.pid < b.pid; });
    return found;
}

}  // namespace host
