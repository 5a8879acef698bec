#include "cli/commands/air_name_posix.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "cli/framework/usage_error.h"
#include "serial/port_list.h"

namespace tovra::cli {

std::string AirFolderOf(const std::string& name) {
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.';
    });
    if (name.empty() || !plain || name.size() > 40 || name.front() == '.') {
        throw UsageError("--air: a name of letters, digits, '-', '_' and '.', up to 40 (got '" +
                         name + "')");
    }
    return (std::filesystem::path(VirtualPortDirectory()).parent_path() / "air" / name).string();
}

}  // namespace tovra::cli
