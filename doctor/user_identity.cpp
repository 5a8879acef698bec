/*
 * Describes the running user by real uid: the name comes from the password database, or is the uid
 * as text when the lookup fails. The login groups are the process's supplementary group ids plus
 * its effective gid.
 */
#include "doctor/user_identity.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>

namespace tovra::doctor {

bool UserIdentity::InLoginGroup(unsigned gid) const {
    return std::find(login_gids.begin(), login_gids.end(), gid) != login_gids.end();
}

UserIdentity CurrentUser() {
    UserIdentity user;
    user.uid = ::getuid();
    // A lookup that needs more than this buffer falls back to the numeric name.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(user.uid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr) {
        user.name = found->pw_name;
    } else {
        user.name = std::to_string(user.uid);
    }
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
    // A count that changes between the two calls leaves the list empty apart from the effective
    // gid.
    if (count > 0 && ::getgroups(count, groups.data()) == count) {
        user.login_gids.assign(groups.begin(), groups.end());
    }
    // The effective gid need not be among the supplementary groups; it is added once so
    // InLoginGroup finds it.
    if (!user.InLoginGroup(::getegid())) {
        user.login_gids.push_back(::getegid());
    }
    return user;
}

}  // namespace tovra::doctor
