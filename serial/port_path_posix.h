#pragma once

#include <optional>
#include <string>

#include "serial/serial_error.h"

namespace tovra {

// Where the kernel tells about devices and processes; parameters so that tests can point
// them at a prepared tree.
struct SystemRoots {
    std::string sys_dev_char = "/sys/dev/char";  // MAJOR:MINOR -> device, with a subsystem link
    // Field 7: the controlling terminal. The calling thread's file: the same terminal, and
    // the kernel does not add up the times of every thread first as for /proc/self/stat,
    // which a batch of hundreds of ports would pay for on every open.
    std::string self_stat = "/proc/thread-self/stat";
};

// Why path must not be opened as a serial port, judged without opening it (opening a
// device can act on it: a watchdog arms itself). A serial port is a character device of
// the tty subsystem that is neither a console nor this process's own terminal. Nothing
// when it may be opened; a NotFound or PermissionDenied error when it cannot be looked at.
std::optional<SerialError> CheckSerialPortPath(const std::string& path,
                                               const SystemRoots& roots = {});

// A simulated module's link (a name for its pseudo-terminal) has an owner file beside it,
// ".NAME.owner": the process that made it, with the time it started, and the target. A
// pseudo-terminal's name is reused once its module is gone (kill -9 leaves the link), so
// a link that still leads to its owner's target while its owner has ended is stale: it is
// neither listed nor opened as that module. Links without an owner file (made by hand,
// socat), or that lead elsewhere than it says, are taken as they are.
std::string LinkOwnerPath(const std::string& link);
bool WriteLinkOwner(const std::string& link, const std::string& target);
void RemoveLinkOwner(const std::string& link, const std::string& target);
bool LinkIsStale(const std::string& link);

}  // namespace tovra
