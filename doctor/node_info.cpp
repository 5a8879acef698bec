/*
 * Reads what stat and the extended attribute holding the access ACL say about a device node, and
 * renders mode bits as ls does. InspectNode takes mode, owner and group from stat, then fetches
 * the raw attribute with two getxattr calls, one for its size and one for its bytes. It hands
 * those bytes to ParsePosixAcl, which adds named user and group entries and the mask to the same
 * NodeInfo. A node without the attribute keeps an empty acl and no mask.
 */
#include "doctor/node_info.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdint>

namespace tovra::doctor {

namespace {

constexpr std::uint16_t kAclUser = 0x02;
constexpr std::uint16_t kAclGroup = 0x08;
constexpr std::uint16_t kAclMask = 0x10;
constexpr std::uint32_t kAclVersion = 2;

// The attribute is little-endian whatever the machine.
std::uint32_t Little(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

}  // namespace

void ParsePosixAcl(std::string_view value, NodeInfo& node) {
    constexpr std::size_t kHeader = 4;
    constexpr std::size_t kEntry = 8;  // tag (2), perm (2), id (4)
    // A value shorter than the header, or carrying another version number, leaves node untouched.
    if (value.size() < kHeader || Little(value, 0, 4) != kAclVersion) {
        return;
    }
    // Trailing bytes too few for a whole entry are ignored; a 33-byte value (4 + 3×8 + 5) yields
    // three entries.
    for (std::size_t at = kHeader; at + kEntry <= value.size(); at += kEntry) {
        const auto tag = static_cast<std::uint16_t>(Little(value, at, 2));
        // Only the low three bits, read, write and execute, are kept.
        const unsigned perm = Little(value, at + 2, 2) & 7u;
        const unsigned id = Little(value, at + 4, 4);
        if (tag == kAclUser) {
            node.acl.push_back({AclEntry::Kind::kUser, id, perm});
        } else if (tag == kAclGroup) {
            node.acl.push_back({AclEntry::Kind::kGroup, id, perm});
        } else if (tag == kAclMask) {
            node.acl_mask = perm;
        }
    }
}

std::optional<NodeInfo> InspectNode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    NodeInfo node;
    node.mode = st.st_mode;
    node.uid = st.st_uid;
    node.gid = st.st_gid;
    constexpr const char* kAccessAcl = "system.posix_acl_access";
    // A failed or zero-size query leaves the node without ACL data.
    const ssize_t size = ::getxattr(path.c_str(), kAccessAcl, nullptr, 0);
    if (size > 0) {
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t read = ::getxattr(path.c_str(), kAccessAcl, value.data(), value.size());
        // The attribute can change between the two calls, so the value is cut to what the second
        // call actually returned.
        if (read > 0) {
            value.resize(static_cast<std::size_t>(read));
            ParsePosixAcl(value, node);
        }
    }
    return node;
}

std::string ModeText(unsigned mode) {
    // Types other than character device, directory and link show as "-".
    std::string text = S_ISCHR(mode) ? "c" : S_ISDIR(mode) ? "d" : S_ISLNK(mode) ? "l" : "-";
    const char* letters = "rwxrwxrwx";
    // Bit 0 tests 0400 (owner read) and bit 8 tests 0001 (other execute); mode 020660 gives
    // "crw-rw----".
    for (int bit = 0; bit < 9; ++bit) {
        text += (mode & (0400u >> bit)) != 0 ? letters[bit] : '-';
    }
    return text;
}

}  // namespace tovra::doctor
