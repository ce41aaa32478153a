// The processes that have a character device open, as /proc shows them:
// every process to root, their own to other users.
#ifndef KIVRO_PLATFORM_HOST_POSIX_DEVICE_HOLDERS_H
#define KIVRO_PLATFORM_HOST_POSIX_DEVICE_HOLDERS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace host {

struct DeviceHolder {
    pid_t pid;
    std::string name;  // its command name, as /proc/PID/comm has it
};

// Every process but this one and `ignored` with the device numbered
// `device` (a st_rdev) open, in pid order.
std::vector<DeviceHolder> device_holders(dev_t device, pid_t ignored = -1);

}  // namespace host

#endif
