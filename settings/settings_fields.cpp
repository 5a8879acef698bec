#include "settings/settings_fields.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "protocol/frequency.h"
#include "protocol/units.h"
#include "settings/field_table.h"
#include "settings/hex.h"
#include "settings/values.h"

namespace tovra {

std::string UnknownCode(std::uint8_t code) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "unknown (0x%02X)", code);
    return buffer;
}

namespace {

// The settings bytes a decoded record came from, the frequency register as received.
SettingsBlock ReceivedBlock(const ModuleSettings& s) {
    SettingsBlock block = EncodeSettingsBlock(s);
    const std::uint32_t reg = ReceivedRegister(s.RfFrequency);
    block[2] = static_cast<std::uint8_t>(reg >> 16);
    block[3] = static_cast<std::uint8_t>(reg >> 8);
    block[4] = static_cast<std::uint8_t>(reg);
    return block;
}

}  // namespace

std::string_view FieldName(Field f) {
    return RowOf(f).name;
}

std::string_view FieldKey(Field f) {
    return RowOf(f).key;
}

std::string_view FieldOption(Field f) {
    return RowOf(f).option;
}

std::string ParityName(std::uint8_t code) {
    static constexpr const char* kNames[] = {"none", "odd", "even"};
    return KnownParity(code) ? kNames[code] : UnknownCode(code);
}

std::string FieldText(Field f, const ModuleSettings& s) {
    return RowOf(f).text(s);
}

nlohmann::ordered_json FieldJson(Field f, const ModuleSettings& s) {
    return RowOf(f).json(s);
}

bool FieldEqual(Field f, const ModuleSettings& a, const ModuleSettings& b) {
    return RowOf(f).equal(a, b);
}

std::vector<Field> DifferentFields(const ModuleSettings& a, const ModuleSettings& b) {
    std::vector<Field> fields;
    for (const Field f : kFields) {
        if (!FieldEqual(f, a, b)) {
            fields.push_back(f);
        }
    }
    return fields;
}

std::string JoinFieldNames(const std::vector<Field>& fields) {
    std::string s;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        s += (i == 0 ? "" : ", ") + std::string(FieldName(fields[i]));
    }
    return s;
}

nlohmann::ordered_json ChangesJson(const std::vector<Field>& fields, const ModuleSettings& from,
                                   const ModuleSettings& to) {
    nlohmann::ordered_json changes = nlohmann::ordered_json::object();
    for (const Field f : fields) {
        changes[std::string(FieldKey(f))] = {{"from", FieldJson(f, from)},
                                             {"to", FieldJson(f, to)}};
    }
    return changes;
}

nlohmann::ordered_json SettingsJson(const ModuleSettings& s) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const Field f : kFields) {
        j[std::string(FieldKey(f))] = FieldJson(f, s);
    }
    j["raw"] = FormatHex(ReceivedBlock(s));
    return j;
}

std::string VersionText(std::uint8_t code) {
    return code == 0 ? "v1.7" : code == 1 ? "v1.8" : UnknownCode(code);
}

nlohmann::ordered_json VersionJson(std::uint8_t code) {
    return code <= 1 ? nlohmann::ordered_json(VersionText(code)) : nullptr;
}

}  // namespace tovra
