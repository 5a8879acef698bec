/*
 * Publishes a simulated port under a symbolic link name. CreatePortLink creates missing parents,
 * refuses names held by non-links or by links to live devices, and replaces leftovers. It records
 * the owner before the link appears and removes that record if the link cannot be made.
 * PortLinkTaken inspects a name without changing anything, and RemovePortLink deletes only a link
 * still pointing at its own target.
 */
#include "sim/port_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "serial/port_path_posix.h"

namespace tovra::sim {

namespace {
std::optional<std::string> ReadLink(const std::string& path) {
    char buf[4096];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    // readlink does not add a terminator, and a result that fills the whole buffer may be cut
    // short, so it counts as unreadable.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf) {
        return std::nullopt;
    }
    return std::string(buf, static_cast<std::size_t>(n));
}

std::string Failed(const std::string& what, const std::string& path, int err) {
    return what + " " + path + ": " + std::strerror(err);
}

// A link that leads to a character device: a port someone is using.
bool LeadsToDevice(const std::string& link) {
    // stat follows the link, so a dangling link or one to a file or directory is not a device.
    struct stat target {};
    return ::stat(link.c_str(), &target) == 0 && S_ISCHR(target.st_mode);
}
}  // namespace

bool PortLinkTaken(const std::string& link) {
    struct stat st {};
    if (::lstat(link.c_str(), &st) != 0) {
        return false;
    }
    // Nothing at the name means free. A non-link is always taken, and a link is taken only while
    // it resolves to a character device.
    return !S_ISLNK(st.st_mode) || LeadsToDevice(link);
}

bool CreatePortLink(const std::string& link, const std::string& target, std::string& error) {
    const std::filesystem::path parent = std::filesystem::path(link).parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) {
            error = "cannot create " + parent.string() + ": " + ec.message();
            return false;
        }
    }
    struct stat st {};
    if (::lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = link + " exists and is not a symbolic link; not replacing it";
            return false;
        }
        // An unreadable link gives nullopt, which never equals target, so it is handled like a
        // foreign link.
        if (ReadLink(link) == target) {
            return true;
        }
        // A link to a device is replaced only when LinkIsStale finds it left over.
        if (LeadsToDevice(link) && !LinkIsStale(link)) {
            error = link + " already leads to " + ReadLink(link).value_or("a port") +
                    ", a port in use; not taking it over (remove the link if nothing uses it)";
            return false;
        }
        // ENOENT means the link vanished meanwhile, which is as good as removed.
        if (::unlink(link.c_str()) != 0 && errno != ENOENT) {
            error = Failed("cannot remove old link", link, errno);
            return false;
        }
    }
    // The owner first, so that whoever sees the link can tell it is alive.
    if (!WriteLinkOwner(link, target)) {
        error = Failed("cannot record the owner of", link, errno);
        return false;
    }
    // symlink() never overwrites, so whatever appeared here meanwhile stays intact.
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        error = Failed("cannot create link", link, errno);
        // The owner record is withdrawn so no record outlives a link that was never made.
        RemoveLinkOwner(link, target);
        return false;
    }
    return true;
}

void RemovePortLink(const std::string& link, const std::string& target) {
    // An empty name means no link was published, so there is nothing to remove.
    if (link.empty()) {
        return;
    }
    if (ReadLink(link) == target) {
        ::unlink(link.c_str());
    }
    // The owner record for this target is removed even when the link itself now leads elsewhere
    // and stays.
    RemoveLinkOwner(link, target);
}

}  // namespace tovra::sim
