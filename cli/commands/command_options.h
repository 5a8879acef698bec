#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "fleet/module_session.h"
#include "protocol/settings_field.h"
#include "settings/settings_change.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace tovra::cli {

// --port, --baud, --parity, --timeout, --json, --trace as typed; checked by Check().
struct PortOptions {
    std::vector<std::string> ports;
    std::string baud = "9600";
    std::string parity = "none";
    std::string timeout = "3";
    bool json = false;
    bool trace = false;
    CLI::Option* timeout_option = nullptr;

    void Add(CLI::App& app, bool several_ports);
    // Everything but --port: for commands that find their ports themselves.
    void AddLine(CLI::App& app);
};

struct CheckedPortOptions {
    std::vector<std::string> ports;
    LineSettings line;
    std::chrono::milliseconds timeout{3000};
    bool timeout_given = false;
    bool json = false;
    bool trace = false;
};
CheckedPortOptions Check(const PortOptions& o);

// The settings options (one per field of the field table, or the fields given) and
// --profile as typed.
struct SettingsOptions {
    std::array<std::string, kFields.size()> texts;       // by Field
    std::array<CLI::Option*, kFields.size()> options{};  // null for a field not offered
    std::string profile;
    CLI::Option* profile_option = nullptr;

    void Add(CLI::App& app);
    void Add(CLI::App& app, const std::vector<Field>& fields, const std::string& profile_help);
};
// The profile (if any) with the options on top. Throws UsageError.
SettingsChange Check(const SettingsOptions& o);

// "note: --frequency 868.123 is taken as 868.12 MHz ...": said when the frequency as typed
// has more than the two decimals the module is set in; nothing otherwise.
std::optional<std::string> FrequencyRoundingNote(const std::string& typed, double taken);

}  // namespace tovra::cli
