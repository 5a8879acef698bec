#include "cli/framework/completion_values.h"

#include <map>
#include <type_traits>

#include "protocol/units.h"
#include "radio/regions.h"

namespace tovra::cli {

namespace {

std::vector<std::string> RegionWords() {
    std::vector<std::string> words;
    for (const radio::Region& r : radio::Regions()) {
        words.emplace_back(r.name);
    }
    return words;
}

template <typename Container>
std::vector<std::string> Words(const Container& values) {
    std::vector<std::string> words;
    for (const auto& value : values) {
        if constexpr (std::is_arithmetic_v<std::decay_t<decltype(value)>>) {
            words.push_back(std::to_string(value));
        } else {
            words.emplace_back(value);
        }
    }
    return words;
}

// The spreading factor as SF7..SF12, then in chips; 7..12 is taken too, but offering it
// beside the chips would only crowd the list.
std::vector<std::string> FactorWords() {
    std::vector<std::string> words;
    for (std::size_t i = 0; i < kChips.size(); ++i) {
        words.push_back("SF" + std::to_string(kFirstFactor + i));
    }
    for (const std::string& chips : Words(kChips)) {
        words.push_back(chips);
    }
    return words;
}

}  // namespace

std::optional<ValueCompletion> CompletionForType(const std::string& type_name) {
    using Kind = ValueCompletion::Kind;
    // The spellings the options take (values.cpp), from the same lists where there are any.
    static const std::map<std::string, ValueCompletion> kByType{
        {"PORT", {Kind::kPorts, {}}},
        {"BAUD", {Kind::kWords, Words(kBaudRates)}},
        {"PARITY", {Kind::kWords, {"none", "odd", "even"}}},
        {"SF", {Kind::kWords, FactorWords()}},
        {"MODE", {Kind::kWords, {"normal", "saving"}}},
        {"BW", {Kind::kWords, Words(kBandwidthNames)}},
        {"LEVEL", {Kind::kWords, {"1", "2", "3", "4", "5", "6", "7"}}},
        {"VERSION", {Kind::kWords, {"v1.7", "v1.8"}}},
        {"SHELL", {Kind::kWords, {"bash", "zsh", "fish"}}},
        {"REGION", {Kind::kWords, RegionWords()}},
        {"RATE", {Kind::kWords, {"4/5", "4/6", "4/7", "4/8"}}},
        {"WHEN", {Kind::kWords, {"auto", "on", "off"}}},
        {"BYTES", {Kind::kFree, {}}},
        {"SYMBOLS", {Kind::kFree, {}}},
        {"FILE", {Kind::kFiles, {}}},
        {"PATH", {Kind::kFiles, {}}},
        // diff's and pair's sides: a port (a path too), a profile file or a ledger record FILE#N.
        {"SOURCE", {Kind::kPortsOrFiles, {}}},
        {"FILE|URI", {Kind::kFiles, {}}},  // a database's URI is typed out
        {"REF", {Kind::kFiles, {}}},       // LEDGER#N: the file, then #N
        {"NAME", {Kind::kFree, {}}},
        {"MHZ", {Kind::kFree, {}}},
        // The link budget's figures: any number the user has.
        {"DBM", {Kind::kFree, {}}},
        {"DBI", {Kind::kFree, {}}},
        {"DB", {Kind::kFree, {}}},
        {"A,B", {Kind::kFree, {}}},
        {"ID", {Kind::kFree, {}}},
        {"K", {Kind::kFree, {}}},
        {"SECONDS", {Kind::kFree, {}}},
        {"MS", {Kind::kFree, {}}},
        {"N", {Kind::kFree, {}}},
        {"TIME", {Kind::kFree, {}}},
        {"P", {Kind::kFree, {}}},  // a share, 0..1
        {"PERCENT", {Kind::kFree, {}}},
        {"NAME", {Kind::kFree, {}}},        // a shared air's name: any the user picks
        {"SITE.yaml", {Kind::kFiles, {}}},  // a site file
        {"DIR", {Kind::kFiles, {}}},        // a directory to write into
    };
    const auto found = kByType.find(type_name);
    if (found == kByType.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace tovra::cli
