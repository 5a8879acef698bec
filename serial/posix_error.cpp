// The one place where an errno of the serial channel becomes a kind and a message a user
// can act on.
#include "serial/posix_error.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tovra {

namespace {

// A user's name, or the number when it has none.
std::string UserName(uid_t uid) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    return found != nullptr ? std::string(found->pw_name) : std::to_string(uid);
}

// A group's name, or its number when it has none.
std::string GroupName(gid_t gid) {
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    while (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    return found != nullptr ? std::string(found->gr_name) : std::to_string(gid);
}

// "crw--w----", as ls shows a device node's mode.
std::string ModeText(mode_t mode) {
    std::string text = S_ISCHR(mode) ? "c" : "-";
    const char letters[] = "rwx";
    for (int shift = 6; shift >= 0; shift -= 3) {
        for (int bit = 0; bit < 3; ++bit) {
            text += (mode >> (shift + 2 - bit)) & 1 ? letters[bit] : '-';
        }
    }
    return text;
}

// What to do about a node that cannot be opened. Joining the node's group helps only
// when the group may read and write it (a terminal's group often may only write).
std::string PermissionAdvice(const std::string& path) {
    std::string text = "No permission to open " + path + ".";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return text;
    }
    const std::string group = GroupName(st.st_gid);
    const bool group_reads_and_writes = (st.st_mode & S_IRGRP) != 0 && (st.st_mode & S_IWGRP) != 0;
    if (!group_reads_and_writes) {
        return text + " Its mode is " + ModeText(st.st_mode) + " (owner " + UserName(st.st_uid) +
               ", group " + group +
               "): no group may read and write it, so only its owner or the administrator "
               "can give access.";
    }
    if (group == "root" || group == "0") {
        // Adding a user to root's group would hand out far more than this port.
        return text + " It belongs to group root; ask the administrator for access to it.";
    }
    return text + " Its group is " + group + ": add yourself with 'sudo usermod -aG " + group +
           " $USER', then log out and in again.";
}

}  // namespace

SerialError PosixFailure(int err, const std::string& path, PosixStage step) {
    const std::string reason = std::strerror(err);
    switch (err) {
        case EACCES:
        case EPERM:
        case EROFS:
            if (step == PosixStage::Open) {
                return {SerialErrorKind::PermissionDenied, PermissionAdvice(path)};
            }
            break;
        case EBUSY:
        case EWOULDBLOCK:
            if (step == PosixStage::Open || step == PosixStage::Lock) {
                return {SerialErrorKind::Busy,
                        path + " is in use by another program. Close it there and try again."};
            }
            break;
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return {SerialErrorKind::NotFound,
                    "There is no port " + path + ". Check the name, or plug the adapter in."};
        case EISDIR:
        case ENOTTY:
            return {SerialErrorKind::NotSerialPort, path + " is not a serial port."};
        case ENXIO:
        case ENODEV:
        case EIO:
            if (step == PosixStage::Open) {
                // Also what a legacy UART slot with no chip behind it answers.
                return {SerialErrorKind::NotFound,
                        "No device answers at " + path + " (" + reason + ")."};
            }
            return {SerialErrorKind::DeviceGone,
                    path + " was disconnected. Reconnect it and open the port again."};
        case EINVAL:
            if (step == PosixStage::Configure) {
                return {SerialErrorKind::UnsupportedSetting,
                        path + " does not accept these line settings."};
            }
            break;
        default:
            break;
    }
    const char* doing = step == PosixStage::Transfer ? "Transfer on " : "Opening ";
    return {SerialErrorKind::IoError, doing + path + " failed: " + reason + "."};
}

}  // namespace tovra
