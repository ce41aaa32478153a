// The processes that have a character device open, as /proc shows them:
// every process to root, their own to other users.
//
// The scan reads each open file's link text in /proc and stats nothing but
// what may be the device: a link whose text is the device's own path is a
// holder without a stat; only another target under /dev/ (another name for
// the device) is looked at, with statx and AT_STATX_DONT_SYNC. So a file
// open on a hung network or FUSE mount, which a stat would wait on in the
// kernel, is never touched, and the scan costs a readlink per open file.
// Every step of it is an abort point: it stops as soon as an abort is
// pending (Ctrl-C).
//
// A process that has a pty's master open as well as its slave is that
// line's far end (a relay between two ptys keeps both), not a holder.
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

// What is looked for: the device's number (a st_rdev) and, where known,
// the path it is opened by with every link resolved, as /proc shows a file
// opened by it.
struct HeldDevice {
    dev_t device = 0;
    std::string path;
};

// The device at `path`, its path resolved; false when `path` is no
// character device.
bool held_device_at(const std::string& path, HeldDevice& device);

enum class HolderScan { none, found, interrupted };

// The first process found with `device` open, other than this one and
// `ignored`, in /proc's order (by pid), from the first one after `after`;
// the scan stops there.
HolderScan first_device_holder(const HeldDevice& device, pid_t ignored, DeviceHolder& found, pid_t after = 0);

// Whether process `pid` has `device` open now: a look at that one
// process, for one found holding it.
bool process_holds(pid_t pid, const HeldDevice& device);

// Every process but this one and `ignored` with the device numbered
// `device` open, in pid order: the whole of /proc, for tests.
std::vector<DeviceHolder> device_holders(dev_t device, pid_t ignored = -1);

}  // namespace host

#endif
