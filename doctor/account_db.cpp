#include "doctor/account_db.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace tovra::doctor {

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(text);
    while (std::getline(in, field, separator)) {
        fields.push_back(field);
    }
    if (!text.empty() && text.back() == separator) {
        fields.emplace_back();
    }
    return fields;
}

std::optional<unsigned> Number(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 9) {
        return std::nullopt;
    }
    return static_cast<unsigned>(std::stoul(text));
}

}  // namespace

AccountDb AccountDb::Load(const std::string& group_file, const std::string& passwd_file) {
    AccountDb db;
    std::ifstream groups(group_file);
    std::string line;
    while (std::getline(groups, line)) {
        const std::vector<std::string> f = Split(line, ':');  // name:x:gid:member,member
        if (f.size() < 3 || f[0].empty() || f[0][0] == '#') {
            continue;
        }
        if (const auto gid = Number(f[2])) {
            Group group{f[0], {}};
            if (f.size() > 3 && !f[3].empty()) {
                group.members = Split(f[3], ',');
            }
            db.groups_.emplace(*gid, std::move(group));
        }
    }
    std::ifstream users(passwd_file);
    while (std::getline(users, line)) {
        const std::vector<std::string> f = Split(line, ':');  // name:x:uid:gid:...
        if (f.size() < 4 || f[0].empty() || f[0][0] == '#') {
            continue;
        }
        const auto uid = Number(f[2]);
        const auto gid = Number(f[3]);
        if (uid) {
            db.user_names_.emplace(*uid, f[0]);
        }
        if (gid) {
            db.primary_gids_.emplace(f[0], *gid);
        }
    }
    return db;
}

std::string AccountDb::GroupName(unsigned gid) const {
    const auto found = groups_.find(gid);
    return found != groups_.end() ? found->second.name : std::to_string(gid);
}

std::string AccountDb::UserName(unsigned uid) const {
    const auto found = user_names_.find(uid);
    return found != user_names_.end() ? found->second : std::to_string(uid);
}

bool AccountDb::PutsUserInGroup(const std::string& user, unsigned gid) const {
    const auto primary = primary_gids_.find(user);
    if (primary != primary_gids_.end() && primary->second == gid) {
        return true;
    }
    const auto group = groups_.find(gid);
    return group != groups_.end() &&
           std::find(group->second.members.begin(), group->second.members.end(), user) !=
               group->second.members.end();
}

}  // namespace tovra::doctor
