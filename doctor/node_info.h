#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::doctor {

// A named user or group entry of a POSIX ACL (systemd-logind adds one for the user at the
// seat to devices tagged "uaccess").
struct AclEntry {
    enum class Kind { kUser, kGroup };
    Kind kind = Kind::kUser;
    unsigned id = 0;
    unsigned perm = 0;  // 4 read, 2 write, 1 execute
};

// What stat and the access ACL say about a file.
struct NodeInfo {
    unsigned mode = 0;  // st_mode: type and permission bits
    unsigned uid = 0;
    unsigned gid = 0;
    std::vector<AclEntry> acl;         // named entries only
    std::optional<unsigned> acl_mask;  // limits named entries and the owning group
};

// stat (following links) and the access ACL of path; nothing when it does not exist.
std::optional<NodeInfo> InspectNode(const std::string& path);

// The named entries and the mask of a "system.posix_acl_access" attribute value.
void ParsePosixAcl(std::string_view value, NodeInfo& node);

// "crw-rw----", as ls shows it.
std::string ModeText(unsigned mode);

}  // namespace tovra::doctor
