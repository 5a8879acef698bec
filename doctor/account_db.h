#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovra::doctor {

// The user and group names and memberships of /etc/passwd and /etc/group: the group
// database as the next login will see it.
class AccountDb {
  public:
    static AccountDb Load(const std::string& group_file, const std::string& passwd_file);

    // The name, or the number when the database has none.
    std::string GroupName(unsigned gid) const;
    std::string UserName(unsigned uid) const;
    // Whether the database puts the user in the group, as a listed member or by the
    // primary group of the user's passwd entry.
    bool PutsUserInGroup(const std::string& user, unsigned gid) const;

  private:
    struct Group {
        std::string name;
        std::vector<std::string> members;
    };
    std::map<unsigned, Group> groups_;
    std::map<unsigned, std::string> user_names_;
    std::map<std::string, unsigned> primary_gids_;
};

}  // namespace tovra::doctor
