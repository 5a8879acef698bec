#include "serial/port_identity.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>

namespace tovra {

namespace fs = std::filesystem;

namespace {

// What a path finally names; the path itself when it cannot be resolved.
fs::path Resolved(const std::string& path) {
    std::error_code ec;
    fs::path target = fs::canonical(path, ec);
    return ec ? fs::path(path) : target;
}

// The name of the link in dir that leads to the same device as port, or empty.
std::string LinkTo(const std::string& dir, const fs::path& device) {
    std::error_code ec;
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
        std::error_code link_ec;
        if (fs::canonical(entry.path(), link_ec) == device && !link_ec) {
            names.push_back(entry.path().filename().string());
        }
    }
    // Several links (one per interface naming style): the same one every time.
    std::sort(names.begin(), names.end());
    return names.empty() ? std::string() : names.front();
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// StableIdOf, with what the port's name resolves to when the caller knows it already.
std::string StableIdOfResolved(const PortInfo& port, const fs::path* resolved,
                               const IdentityRoots& roots) {
    const fs::path name(port.name);
    if (port.is_virtual ||
        (!roots.virtual_dir.empty() && name.parent_path() == fs::path(roots.virtual_dir))) {
        return "virtual:" + name.filename().string();
    }
    const fs::path device = resolved != nullptr ? *resolved : Resolved(port.name);
    if (std::string by_id = LinkTo(roots.by_id, device); !by_id.empty()) {
        return by_id;
    }
    if (!port.vendor_id.empty() && !port.serial_number.empty()) {
        return "usb:" + port.vendor_id + ":" + port.product_id + ":" + port.serial_number;
    }
    if (std::string by_path = LinkTo(roots.by_path, device); !by_path.empty()) {
        return "by-path:" + by_path;
    }
    return port.name;
}

// The listed port a name stands for; one of its own when it is not listed. resolved gets
// what the returned port's name resolves to when that is known on the way (a batch asks
// this for every port, and resolving a name walks every part of its path).
PortInfo ListedAs(const std::string& port, const std::vector<PortInfo>& listed,
                  std::optional<fs::path>& resolved) {
    for (const PortInfo& info : listed) {
        if (SameName(info.name, port)) {
            return info;
        }
    }
    const fs::path device = Resolved(port);
    resolved = device;
    for (const PortInfo& info : listed) {
        if (!info.is_virtual && Resolved(info.name) == device) {
            return info;
        }
    }
    PortInfo unlisted;
    unlisted.name = port;
    return unlisted;
}

}  // namespace

std::string StableIdOf(const PortInfo& port, const IdentityRoots& roots) {
    return StableIdOfResolved(port, nullptr, roots);
}

std::string StableIdOfPort(const std::string& port, const std::vector<PortInfo>& listed,
                           const IdentityRoots& roots) {
    std::optional<fs::path> resolved;
    const PortInfo info = ListedAs(port, listed, resolved);
    return StableIdOfResolved(info, resolved ? &*resolved : nullptr, roots);
}

bool StableIdNamesTheAdapter(const std::string& port, const std::vector<PortInfo>& listed,
                             const IdentityRoots& roots) {
    std::optional<fs::path> resolved;
    const PortInfo info = ListedAs(port, listed, resolved);
    return info.is_virtual || !info.serial_number.empty() ||
           (!roots.virtual_dir.empty() &&
            fs::path(info.name).parent_path() == fs::path(roots.virtual_dir));
}

std::vector<PortInfo> PortsNamedLike(const std::string& name, const std::vector<PortInfo>& listed,
                                     const IdentityRoots& roots) {
    std::vector<PortInfo> like;
    if (name.empty() || name.find('/') != std::string::npos) {
        return like;
    }
    for (const PortInfo& info : listed) {
        const std::string id = StableIdOf(info, roots);
        const std::size_t colon = id.find(':');
        const bool by_id = SameName(id, name) ||
                           (colon != std::string::npos && SameName(id.substr(colon + 1), name));
        if (by_id || SameName(fs::path(info.name).filename().string(), name)) {
            like.push_back(info);
        }
    }
    return like;
}

}  // namespace tovra
