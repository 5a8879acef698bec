#include "cli/commands/region_option.h"

#include <algorithm>
#include <cstdlib>

#include <CLI/CLI.hpp>

#include "cli/framework/usage_error.h"
#include "radio/module_radio.h"
#include "radio/region_check.h"
#include "settings/values.h"

namespace tovra::cli {

namespace {

const radio::Region* Named(const std::string& name, const std::string& what) {
    const radio::Region* region = radio::FindRegion(name);
    if (region == nullptr) {
        throw UsageError(what + ": unknown region \"" + name.substr(0, 64) +
                         "\"; known (in any case): " + radio::RegionNames());
    }
    return region;
}

// The radio plan of a module's settings, as the window shows them and a write would send
// them again.
radio::RadioPlan PlanOf(const ModuleSettings& s) {
    radio::RadioPlan plan;
    plan.frequency_mhz = RoundToHundredths(s.RfFrequency);
    plan.modulation = radio::ModulationOf(s);
    return plan;
}

}  // namespace

void RegionOption::Add(CLI::App& app) {
    option = app.add_option("--region", name,
                            std::string("Warn where the settings break this region's rules "
                                        "(tovra-rf regions lists them; any case); default $") +
                                kRegionVariable)
                 ->type_name("REGION");
}

const radio::Region* RegionOption::Resolve() const {
    if (option != nullptr && option->count() > 0) {
        return Named(name, "--region");
    }
    const char* variable = std::getenv(kRegionVariable);
    if (variable == nullptr || *variable == '\0') {
        return nullptr;
    }
    return Named(variable, kRegionVariable);
}

std::vector<std::string> SettingsWarnings(const radio::Region& region, const ModuleSettings& s) {
    return radio::RegionWarnings(region, PlanOf(s));
}

std::vector<std::string> ChangeWarnings(const radio::Region& region, const SettingsChange& change) {
    radio::RadioPlan plan;
    plan.frequency_mhz = change.frequency;
    if (change.factor && change.bandwidth) {
        plan.modulation = radio::ModulationOf(*change.factor, *change.bandwidth);
    }
    return radio::RegionWarnings(region, plan);
}

std::vector<std::string> RecordedWarnings(const radio::Region& region,
                                          const RecordedSettings& recorded) {
    auto gives = [&recorded](Field f) {
        return std::find(recorded.fields.begin(), recorded.fields.end(), f) !=
               recorded.fields.end();
    };
    SettingsChange change;
    if (gives(Field::Frequency)) {
        change.frequency = RoundToHundredths(recorded.settings.RfFrequency);
    }
    if (gives(Field::SpreadingFactor)) {
        change.factor = recorded.settings.RfFactor;
    }
    if (gives(Field::Bandwidth)) {
        change.bandwidth = recorded.settings.RfBw;
    }
    return ChangeWarnings(region, change);
}

nlohmann::ordered_json PowerLimitJson(const std::optional<radio::PowerLimit>& limit) {
    using Json = nlohmann::ordered_json;
    if (!limit) {
        return nullptr;
    }
    return Json{
        {"dbm", limit->dbm},
        {"kind", limit->kind == radio::PowerKind::Erp ? "ERP" : "EIRP"},
        {"conducted_dbm", limit->conducted_dbm ? Json(*limit->conducted_dbm) : Json(nullptr)}};
}

nlohmann::ordered_json ListenBeforeTalkJson(const std::optional<radio::ListenBeforeTalk>& lbt) {
    using Json = nlohmann::ordered_json;
    if (!lbt) {
        return nullptr;
    }
    return Json{{"threshold_dbm", lbt->threshold_dbm}, {"sensing_ms", lbt->sensing_ms}};
}

void PrintWarnings(Console& console, const std::vector<std::string>& warnings) {
    for (const std::string& w : warnings) {
        console.Error("warning: " + w);
    }
}

void RegionWarnings::Check(const std::string& port, const ModuleSettings& s) {
    if (region_ != nullptr) {
        by_port_[port] = SettingsWarnings(*region_, s);
    }
}

void RegionWarnings::Check(const std::string& source, const RecordedSettings& recorded) {
    if (region_ != nullptr) {
        by_port_[source] = RecordedWarnings(*region_, recorded);
    }
}

void RegionWarnings::CheckTraffic(const std::string& port, const ModuleSettings& s,
                                  const radio::SenderTraffic& traffic) {
    if (region_ == nullptr) {
        return;
    }
    if (auto warning = radio::TrafficWarning(*region_, PlanOf(s), traffic)) {
        by_port_[port].push_back(std::move(*warning));
    }
}

void RegionWarnings::Print(Console& console) const {
    for (const std::string& line : Lines()) {
        console.Error("warning: " + line);
    }
}

std::vector<std::string> RegionWarnings::Lines() const {
    // In first-seen order, each with the ports that have it.
    std::vector<std::pair<std::string, std::vector<std::string>>> seen;
    for (const auto& [port, warnings] : by_port_) {
        for (const std::string& w : warnings) {
            auto it = std::find_if(seen.begin(), seen.end(),
                                   [&w](const auto& entry) { return entry.first == w; });
            if (it == seen.end()) {
                seen.push_back({w, {port}});
            } else {
                it->second.push_back(port);
            }
        }
    }
    std::vector<std::string> lines;
    for (const auto& [warning, ports] : seen) {
        if (ports.size() == ports_) {
            lines.push_back(warning);
            continue;
        }
        std::string names;
        for (const std::string& port : ports) {
            names += (names.empty() ? "" : ", ") + port;
        }
        lines.push_back(names + ": " + warning);
    }
    return lines;
}

void RegionWarnings::AddTo(nlohmann::ordered_json& j, const std::string& port) const {
    if (region_ == nullptr) {
        return;
    }
    const auto found = by_port_.find(port);
    j["warnings"] = found == by_port_.end() ? std::vector<std::string>{} : found->second;
}

}  // namespace tovra::cli
