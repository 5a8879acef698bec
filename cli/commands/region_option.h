#pragma once

// The region whose rules the settings are checked against: --region NAME, else the
// environment variable TOVRA_RF_REGION, else none and no check. Never guessed from the
// locale. Its findings are warnings: they never stop a command or change its exit code.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/framework/console.h"
#include "ledger/ledger_record.h"
#include "protocol/module_settings.h"
#include "radio/region_check.h"
#include "radio/regions.h"
#include "settings/settings_change.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace tovra::cli {

inline constexpr const char* kRegionVariable = "TOVRA_RF_REGION";

struct RegionOption {
    std::string name;
    CLI::Option* option = nullptr;

    void Add(CLI::App& app);
    // The region in effect, or none. Throws UsageError listing the known names for a name
    // that is none of them, given or from the environment.
    const radio::Region* Resolve() const;
};

// The region's warnings about settings a module has or will get: the frequency, and the
// default message sizes (radio::kDefaultPayloads) against the dwell time.
std::vector<std::string> SettingsWarnings(const radio::Region& region, const ModuleSettings& s);
// The same for a change such as a profile, as far as it gives the values: the frequency
// when it gives one, the dwell time when it gives the spreading factor and the bandwidth.
std::vector<std::string> ChangeWarnings(const radio::Region& region, const SettingsChange& change);
// The same for a source of pair: a port's settings whole, a file's as far as it gives them.
std::vector<std::string> RecordedWarnings(const radio::Region& region,
                                          const RecordedSettings& recorded);

// The rule objects of `regions --json` and `airtime --json`: {"dbm", "kind": "ERP" or
// "EIRP", "conducted_dbm"} and {"threshold_dbm", "sensing_ms"}; null for nothing.
nlohmann::ordered_json PowerLimitJson(const std::optional<radio::PowerLimit>& limit);
nlohmann::ordered_json ListenBeforeTalkJson(const std::optional<radio::ListenBeforeTalk>& lbt);

// "tovra-rf: warning: " + each warning, on the error stream.
void PrintWarnings(Console& console, const std::vector<std::string>& warnings);

// The warnings of the ports of one command, for its error stream and its JSON.
class RegionWarnings {
  public:
    // ports: how many ports the command works on.
    RegionWarnings(const radio::Region* region, std::size_t ports)
        : region_(region), ports_(ports) {}

    // Checks the settings port has or will get; nothing without a region.
    void Check(const std::string& port, const ModuleSettings& s);
    void Check(const std::string& source, const RecordedSettings& recorded);
    // Adds the warning of a sender whose planned traffic the duty cycle does not allow.
    void CheckTraffic(const std::string& port, const ModuleSettings& s,
                      const radio::SenderTraffic& traffic);
    // Each warning once, naming the ports it concerns unless every port shares it.
    std::vector<std::string> Lines() const;
    void Print(Console& console) const;
    // With a region in effect, j["warnings"]: the port's warnings (a list, maybe empty).
    // Without one the key is left out, so that output stays as it always was.
    void AddTo(nlohmann::ordered_json& j, const std::string& port) const;

  private:
    const radio::Region* region_;
    std::size_t ports_;
    std::map<std::string, std::vector<std::string>> by_port_;
};

}  // namespace tovra::cli
