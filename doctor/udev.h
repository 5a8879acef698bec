#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tovra::doctor {

// A rules file as udev reads it: of the files with one name, the one in the first
// directory counts; a link to /dev/null (or an empty file) there switches the name off.
struct RuleFile {
    std::string name;
    std::string path;
    bool masked = false;
};

// The rules files in effect, by name.
std::vector<RuleFile> EffectiveRuleFiles(const std::vector<std::string>& dirs);

// The USB vendor:product pairs (four lower-case hex digits each) that lines of a rules file
// match, written as ATTRS{idVendor}=="1a86", ATTRS{idProduct}=="7523" or as
// ENV{PRODUCT}=="1a86/7523/*".
std::set<std::pair<std::string, std::string>> UsbIdsInRules(const std::string& path);

// What udev recorded for a device: its properties (E:) and tags (G: and Q:).
struct UdevRecord {
    bool found = false;
    std::set<std::string> properties;  // "ID_MM_DEVICE_IGNORE=1"
    std::set<std::string> tags;        // "uaccess"
};

// The record of the character device with the given "major:minor".
UdevRecord ReadUdevRecord(const std::string& udev_data, const std::string& device_number);

}  // namespace tovra::doctor
