/*
 * Reads udev's configuration and database: which rules files are in effect across ordered
 * directories, which USB vendor and product pairs a rules file names, and the properties and tags
 * udev stored for a character device. Rules files are resolved by name, with the first directory
 * holding a name winning. Ids taken from rules are brought to four lower-case hex digits so that
 * they compare with sysfs values and with the bridge table.
 */
#include "doctor/udev.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

namespace tovra::doctor {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// ENV{PRODUCT} carries the ids without leading zeros ("403/6001/600").
std::string FourDigits(const std::string& hex) {
    // "403" becomes "0403"; values of four or more digits pass unchanged.
    return hex.size() >= 4 ? hex : std::string(4 - hex.size(), '0') + hex;
}

}  // namespace

std::vector<RuleFile> EffectiveRuleFiles(const std::vector<std::string>& dirs) {
    std::map<std::string, RuleFile> by_name;
    for (const std::string& dir : dirs) {
        std::error_code ec;
        // A missing or unreadable directory sets ec and contributes nothing.
        for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
            const std::string name = entry.path().filename().string();
            // A name already met in an earlier directory is skipped, even when that earlier file
            // is masked.
            if (name.size() < 6 || name.substr(name.size() - 6) != ".rules" ||
                by_name.count(name) > 0) {
                continue;
            }
            RuleFile file{name, entry.path().string(), false};
            std::error_code link_ec;
            const fs::path target = fs::read_symlink(entry.path(), link_ec);
            // is_regular_file follows links, so a link to an empty file also counts as masked.
            file.masked = (!link_ec && target == "/dev/null") ||
                          (fs::is_regular_file(entry.path(), link_ec) &&
                           fs::file_size(entry.path(), link_ec) == 0);
            by_name.emplace(name, std::move(file));
        }
    }
    std::vector<RuleFile> files;
    // The map hands files back sorted by name.
    for (auto& [name, file] : by_name) {
        files.push_back(std::move(file));
    }
    return files;
}

std::set<std::pair<std::string, std::string>> UsbIdsInRules(const std::string& path) {
    static const std::regex vendor(R"(idVendor\}==\"([0-9A-Fa-f]{4})\")");
    static const std::regex product(R"(idProduct\}==\"([0-9A-Fa-f]{4})\")");
    static const std::regex env_product(R"(PRODUCT\}==\"([0-9A-Fa-f]{1,4})/([0-9A-Fa-f]{1,4})/)");
    std::set<std::pair<std::string, std::string>> ids;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t first = line.find_first_not_of(" \t");
        // Blank lines and comment lines are skipped.
        if (first == std::string::npos || line[first] == '#') {
            continue;
        }
        std::smatch v;
        std::smatch p;
        // Both ids must sit on the same line; only the first vendor and first product match of a
        // line are taken.
        if (std::regex_search(line, v, vendor) && std::regex_search(line, p, product)) {
            ids.emplace(Lower(v[1]), Lower(p[1]));
        }
        std::smatch e;
        if (std::regex_search(line, e, env_product)) {
            ids.emplace(FourDigits(Lower(e[1])), FourDigits(Lower(e[2])));
        }
    }
    return ids;
}

UdevRecord ReadUdevRecord(const std::string& udev_data, const std::string& device_number) {
    UdevRecord record;
    // An empty device number gives a record with found false.
    if (device_number.empty()) {
        return record;
    }
    // The database file is "c" followed by "major:minor", for example "c188:0"; a missing file
    // leaves found false and the sets empty.
    std::ifstream in(fs::path(udev_data) / ("c" + device_number));
    record.found = in.good();
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("E:", 0) == 0) {
            record.properties.insert(line.substr(2));
        } else if (line.rfind("G:", 0) == 0 || line.rfind("Q:", 0) == 0) {
            record.tags.insert(line.substr(2));
        }
    }
    return record;
}

}  // namespace tovra::doctor
