#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/module_settings.h"
#include "protocol/settings_field.h"
#include "settings/settings_change.h"

namespace tovra {

// Which settings decide whether modules hear each other: the link fields must be the same;
// each module should have a node id of its own; the rest is each module's own affair.
enum class PairRole { MustMatch, ShouldDiffer, MayDiffer };

// How a profile or a record gives a field's value.
enum class JsonForm { Number, String, NumberOrString };

// One of the module's fields as people, files and the module name it. Everything that names
// a field (options, profiles, the ledger's JSON, diff, pair, the window's write, the
// simulated air) goes through these rows.
struct FieldRow {
    Field field;
    std::string_view key;         // in JSON, profiles and the ledger: "spreading_factor"
    std::string_view option;      // the option that sets it: "--spreading-factor"
    std::string_view alias;       // a shorter spelling of the option ("--sf"), or empty
    std::string_view name;        // in tables and messages: "spreading factor"
    std::string_view unit;        // of its number, or empty: "MHz", "chips"
    std::string_view value_name;  // the option's placeholder in help: "SF"
    std::string_view help;        // what the option takes
    JsonForm json_form;
    PairRole pair_role;

    // Text as typed (an option's value, a profile's value spelled as JSON) into `into`;
    // throws InputError naming `what`.
    void (*parse)(std::string_view text, const std::string& what, SettingsChange& into);
    // As tables show it; a code outside its known values is "unknown (0x0D)".
    std::string (*text)(const ModuleSettings& s);
    // As JSON gives it; a code outside its known values is null.
    nlohmann::ordered_json (*json)(const ModuleSettings& s);
    // Equal as the window shows them (the frequency to 0.01 MHz, everything else exactly).
    bool (*equal)(const ModuleSettings& a, const ModuleSettings& b);

    // Where it sits in a SettingsChange and, through that, in ModuleSettings.
    bool (*given)(const SettingsChange& c);
    void (*take)(const SettingsChange& from, SettingsChange& into);  // when `from` gives it
    void (*apply)(const SettingsChange& c, ModuleSettings& s);       // when `c` gives it
};

// Every field, in the window's order (that of Field).
const std::array<FieldRow, kFields.size()>& FieldTable();
const FieldRow& RowOf(Field f);
std::optional<Field> FieldByKey(std::string_view key);

// The link fields: those two modules must share to hear each other.
bool IsLinkField(Field f);
std::vector<Field> LinkFields();

}  // namespace tovra
