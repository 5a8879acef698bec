#include "cli/commands/command_options.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>
#include <system_error>

#include <CLI/CLI.hpp>

#include "cli/framework/usage_error.h"
#include "settings/field_table.h"
#include "settings/profile.h"
#include "settings/values.h"

namespace tovra::cli {

void PortOptions::Add(CLI::App& app, bool several_ports) {
    if (several_ports) {
        app.add_option("--port", ports,
                       "Serial port (device path, link, COMn, rfc2217://HOST:PORT or "
                       "socket://HOST:PORT); repeat to write several modules in parallel")
            ->type_name("PORT")
            ->required()
            ->take_all();
    } else {
        app.add_option("--port", ports,
                       "Serial port (device path, link, COMn, rfc2217://HOST:PORT or "
                       "socket://HOST:PORT)")
            ->type_name("PORT")
            ->required()
            ->expected(1)
            ->allow_extra_args(false);
    }
    AddLine(app);
}

void PortOptions::AddLine(CLI::App& app) {
    app.add_option("--baud", baud, "Computer-side speed: 1200 ... 115200")
        ->type_name("BAUD")
        ->capture_default_str();
    app.add_option("--parity", parity, "Computer-side parity: none, odd or even")
        ->type_name("PARITY")
        ->capture_default_str();
    timeout_option = app.add_option("--timeout", timeout, "Seconds to wait for each reply")
                         ->type_name("SECONDS")
                         ->capture_default_str();
    app.add_flag("--json", json, "Print JSON");
    app.add_flag("--trace", trace, "Every frame sent and received, timestamped, on stderr");
}

CheckedPortOptions Check(const PortOptions& o) {
    CheckedPortOptions c;
    // One thread and one open port each; 255 is the most COM ports Windows has.
    constexpr std::size_t kMaxPorts = 255;
    if (o.ports.size() > kMaxPorts) {
        throw UsageError("--port: at most " + std::to_string(kMaxPorts) + " ports at once (got " +
                         std::to_string(o.ports.size()) + ")");
    }
    std::set<std::string> seen;
    for (const std::string& port : o.ports) {
        if (port.empty()) {
            throw UsageError("--port: must name a port (got an empty name)");
        }
        if (!seen.insert(port).second) {
            throw UsageError("--port: " + port + " is given twice; each port takes one module");
        }
    }
    c.ports = o.ports;
    c.line.baud = ParseLineBaud(o.baud, "--baud");
    c.line.parity = *ParityFromCode(ParseParity(o.parity, "--parity"));
    c.timeout = ParseTimeout(o.timeout, "--timeout");
    c.timeout_given = o.timeout_option != nullptr && o.timeout_option->count() > 0;
    c.json = o.json;
    c.trace = o.trace;
    return c;
}

void SettingsOptions::Add(CLI::App& app) {
    Add(app, std::vector<Field>(kFields.begin(), kFields.end()),
        "JSON file with the keys of read --json");
}

void SettingsOptions::Add(CLI::App& app, const std::vector<Field>& fields,
                          const std::string& profile_help) {
    for (const Field f : fields) {
        const FieldRow& row = RowOf(f);
        std::string names(row.option);
        if (!row.alias.empty()) {
            names += "," + std::string(row.alias);
        }
        options[static_cast<std::size_t>(f)] =
            app.add_option(names, texts[static_cast<std::size_t>(f)], std::string(row.help))
                ->type_name(std::string(row.value_name));
    }
    profile_option = app.add_option("--profile", profile, profile_help)->type_name("FILE");
}

SettingsChange Check(const SettingsOptions& o) {
    SettingsChange base;
    if (o.profile_option != nullptr && o.profile_option->count() > 0) {
        if (o.profile.empty()) {
            throw UsageError("--profile: must name a file (got an empty name)");
        }
        base = LoadProfile(o.profile);
    }
    SettingsChange c;
    for (const FieldRow& row : FieldTable()) {
        const auto i = static_cast<std::size_t>(row.field);
        if (o.options[i] != nullptr && o.options[i]->count() > 0) {
            row.parse(o.texts[i], std::string(row.option), c);
        }
    }
    return base.OverriddenBy(c);
}

std::optional<std::string> FrequencyRoundingNote(const std::string& typed, double taken) {
    double value = 0.0;
    const char* end = typed.data() + typed.size();
    const auto [at, error] = std::from_chars(typed.data(), end, value);
    if (error != std::errc() || at != end || std::fabs(value - taken) < 1e-9) {
        return std::nullopt;
    }
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.2f", taken);
    return "note: --frequency " + typed + " is taken as " + shown +
           " MHz: the module is set in steps of 0.01 MHz";
}

}  // namespace tovra::cli
