#include "settings/field_table.h"

#include <cstdio>
#include <type_traits>

#include "protocol/units.h"
#include "settings/settings_fields.h"
#include "settings/values.h"

namespace tovra {

namespace {

using Json = nlohmann::ordered_json;

// A field held in one member of ModuleSettings and one of SettingsChange.
template <auto kChange, auto kModule>
struct Slot {
    static bool Given(const SettingsChange& c) { return (c.*kChange).has_value(); }
    static void Take(const SettingsChange& from, SettingsChange& into) {
        into.*kChange = from.*kChange;
    }
    static void Apply(const SettingsChange& c, ModuleSettings& s) { s.*kModule = *(c.*kChange); }
    static bool Equal(const ModuleSettings& a, const ModuleSettings& b) {
        return a.*kModule == b.*kModule;
    }
};

using FrequencySlot = Slot<&SettingsChange::frequency, &ModuleSettings::RfFrequency>;
using FactorSlot = Slot<&SettingsChange::factor, &ModuleSettings::RfFactor>;
using ModeSlot = Slot<&SettingsChange::mode, &ModuleSettings::RfMode>;
using BandwidthSlot = Slot<&SettingsChange::bandwidth, &ModuleSettings::RfBw>;
using PowerSlot = Slot<&SettingsChange::power, &ModuleSettings::Power>;
using NetIdSlot = Slot<&SettingsChange::net_id, &ModuleSettings::NetID>;
using BaudSlot = Slot<&SettingsChange::module_baud_code, &ModuleSettings::McuBaudCode>;
using ParitySlot = Slot<&SettingsChange::module_parity, &ModuleSettings::McuParity>;

// The node id is one field of two bytes.
struct NodeIdSlot {
    static bool Given(const SettingsChange& c) { return c.node_id.has_value(); }
    static void Take(const SettingsChange& from, SettingsChange& into) {
        into.node_id = from.node_id;
    }
    static void Apply(const SettingsChange& c, ModuleSettings& s) { SetNodeId(s, *c.node_id); }
    static bool Equal(const ModuleSettings& a, const ModuleSettings& b) {
        return NodeIdOf(a) == NodeIdOf(b);
    }
};

// The frequency as the window's edit holds it: two decimals.
struct FrequencyCodec {
    static void Parse(std::string_view text, const std::string& what, SettingsChange& c) {
        c.frequency = ParseFrequency(text, what);
    }
    static std::string Text(const ModuleSettings& s) { return FrequencyText(s.RfFrequency); }
    static Json ToJson(const ModuleSettings& s) { return RoundToHundredths(s.RfFrequency); }
    static bool Equal(const ModuleSettings& a, const ModuleSettings& b) {
        return RoundToHundredths(a.RfFrequency) == RoundToHundredths(b.RfFrequency);
    }
};

struct FactorCodec {
    static void Parse(std::string_view text, const std::string& what, SettingsChange& c) {
        c.factor = ParseSpreadingFactor(text, what);
    }
    static std::string Text(const ModuleSettings& s) {
        return KnownFactor(s.RfFactor) ? SpreadingFactorText(s.RfFactor) : UnknownCode(s.RfFactor);
    }
    static Json ToJson(const ModuleSettings& s) {
        return KnownFactor(s.RfFactor) ? Json(kChips[s.RfFactor - kFirstFactor]) : Json(nullptr);
    }
};

struct ModeCodec {
    static void Parse(std::string_view text, const std::string& what, SettingsChange& c) {
        c.mode = ParseMode(text, what);
    }
    static std::string Text(const ModuleSettings& s) {
        return KnownMode(s.RfMode) ? std::string(kModeNames[s.RfMode]) : UnknownCode(s.RfMode);
    }
    static Json ToJson(const ModuleSettings& s) {
        return s.RfMode == 0 ? Json("normal") : s.RfMode == 1 ? Json("saving") : Json(nullptr);
    }
};

struct BandwidthCodec {
    static void Parse(std::string_view text, const std::string& what, SettingsChange& c) {
        c.bandwidth = ParseBandwidth(text, what);
    }
    static std::string Text(const ModuleSettings& s) {
        return KnownBandwidth(s.RfBw) ? std::string(kBandwidthNames[s.RfBw - kFirstBandwidth])
                                      : UnknownCode(s.RfBw);
    }
    static Json ToJson(const ModuleSettings& s) {
        return KnownBandwidth(s.RfBw) ? Json(std::string(kBandwidthNames[s.RfBw - kFirstBandwidth]))
                                      : Json(nullptr);
    }
};

struct PowerCodec {
    static void Parse(std::string_view text, const std::string& what, SettingsChange& c) {
        c.power = ParsePower(text, what);
    }
    static std::string Text(const ModuleSettings& s) {
        return KnownPower(s.Power) ? std::to_string(s.Power) : UnknownCode(s.Power);
    }
    static Json ToJson(const ModuleSettings& s) {
        return KnownPower(s.Power) ? Json(s.Power) : Json(nullptr);
    }
};

struct NodeIdCodec {
    static void Parse(std::string_view text, const std::string& what, SettingsChange& c) {
        c.node_id = ParseNodeId(text, what);
    }
    static std::string Text(const ModuleSettings& s) { return std::to_string(NodeIdOf(s)); }
    static Json ToJson(const ModuleSettings& s) { return NodeIdOf(s); }
};

struct NetIdCodec {
    static void Parse(std::string_view text, const std::string& what, SettingsChange& c) {
        c.net_id = ParseNetId(text, what);
    }
    static std::string Text(const ModuleSettings& s) { return std::to_string(s.NetID); }
    static Json ToJson(const ModuleSettings& s) { return s.NetID; }
};

struct BaudCodec {
    static void Parse(std::string_view text, const std::string& what, SettingsChange& c) {
        c.module_baud_code = ParseModuleBaud(text, what);
    }
    static std::string Text(const ModuleSettings& s) {
        const auto baud = BaudFromMcuBaudCode(s.McuBaudCode);
        return baud ? std::to_string(*baud) : UnknownCode(s.McuBaudCode);
    }
    static Json ToJson(const ModuleSettings& s) {
        const auto baud = BaudFromMcuBaudCode(s.McuBaudCode);
        return baud ? Json(*baud) : Json(nullptr);
    }
};

struct ParityCodec {
    static void Parse(std::string_view text, const std::string& what, SettingsChange& c) {
        c.module_parity = ParseParity(text, what);
    }
    static std::string Text(const ModuleSettings& s) { return ParityName(s.McuParity); }
    static Json ToJson(const ModuleSettings& s) {
        return KnownParity(s.McuParity) ? Json(Text(s)) : Json(nullptr);
    }
};

// One row from a codec (parse, text, JSON) and a slot (where the value sits); a codec may
// compare the value its own way (the frequency, to two decimals).
template <typename Codec, typename Place>
constexpr FieldRow Row(Field f, std::string_view key, std::string_view option,
                       std::string_view alias, std::string_view name, std::string_view unit,
                       std::string_view value_name, std::string_view help, JsonForm json_form,
                       PairRole role) {
    FieldRow r{f,
               key,
               option,
               alias,
               name,
               unit,
               value_name,
               help,
               json_form,
               role,
               &Codec::Parse,
               &Codec::Text,
               &Codec::ToJson,
               &Place::Equal,
               &Place::Given,
               &Place::Take,
               &Place::Apply};
    if constexpr (std::is_same_v<Codec, FrequencyCodec>) {
        r.equal = &FrequencyCodec::Equal;
    }
    return r;
}

// Adding a field: a value of Field, its place in ModuleSettings and SettingsChange, a
// codec above, and its row here.
const std::array<FieldRow, kFields.size()> kTable{
    Row<FrequencyCodec, FrequencySlot>(
        Field::Frequency, "frequency_mhz", "--frequency", "", "frequency", "MHz", "MHZ",
        "MHz, 140.00 to 990.00 (rounded to 0.01)", JsonForm::Number, PairRole::MustMatch),
    Row<FactorCodec, FactorSlot>(Field::SpreadingFactor, "spreading_factor", "--spreading-factor",
                                 "--sf", "spreading factor", "chips", "SF",
                                 "7 to 12, SF7 to SF12, or chips: 128, 256, 512, 1024, 2048 "
                                 "or 4096",
                                 JsonForm::NumberOrString, PairRole::MustMatch),
    Row<ModeCodec, ModeSlot>(Field::Mode, "mode", "--mode", "", "mode", "", "MODE",
                             "normal or saving", JsonForm::String, PairRole::MayDiffer),
    Row<BandwidthCodec, BandwidthSlot>(Field::Bandwidth, "bandwidth", "--bandwidth", "--bw",
                                       "bandwidth", "kHz", "BW",
                                       "62.5K, 125K, 250K or 500K (kHz: 125, 125k, 125kHz)",
                                       JsonForm::String, PairRole::MustMatch),
    Row<PowerCodec, PowerSlot>(Field::Power, "power", "--power", "", "power", "", "LEVEL",
                               "Output power level 1 to 7", JsonForm::Number, PairRole::MayDiffer),
    Row<NodeIdCodec, NodeIdSlot>(Field::NodeId, "node_id", "--node-id", "", "node id", "", "ID",
                                 "Node id 0 to 65535", JsonForm::Number, PairRole::ShouldDiffer),
    Row<NetIdCodec, NetIdSlot>(Field::NetId, "net_id", "--net-id", "", "net id", "", "ID",
                               "Net id 0 to 255", JsonForm::Number, PairRole::MustMatch),
    Row<BaudCodec, BaudSlot>(Field::ModuleBaud, "module_baud", "--module-baud", "", "module baud",
                             "baud", "BAUD", "Module UART speed: 1200 ... 115200", JsonForm::Number,
                             PairRole::MayDiffer),
    Row<ParityCodec, ParitySlot>(
        Field::ModuleParity, "module_parity", "--module-parity", "", "module parity", "", "PARITY",
        "Module UART parity: none, odd or even", JsonForm::String, PairRole::MayDiffer),
};

}  // namespace

const std::array<FieldRow, kFields.size()>& FieldTable() {
    return kTable;
}

const FieldRow& RowOf(Field f) {
    return kTable[static_cast<std::size_t>(f)];
}

std::optional<Field> FieldByKey(std::string_view key) {
    for (const FieldRow& row : kTable) {
        if (row.key == key) {
            return row.field;
        }
    }
    return std::nullopt;
}

bool IsLinkField(Field f) {
    return RowOf(f).pair_role == PairRole::MustMatch;
}

std::vector<Field> LinkFields() {
    std::vector<Field> fields;
    for (const FieldRow& row : kTable) {
        if (row.pair_role == PairRole::MustMatch) {
            fields.push_back(row.field);
        }
    }
    return fields;
}

}  // namespace tovra
