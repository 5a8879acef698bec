#pragma once

#include <string>
#include <vector>

namespace tovra::doctor {

// Who runs the doctor, with the groups this login has (which a group added since the
// login is not among).
struct UserIdentity {
    unsigned uid = 0;
    std::string name;
    std::vector<unsigned> login_gids;

    bool InLoginGroup(unsigned gid) const;
};

UserIdentity CurrentUser();

}  // namespace tovra::doctor
