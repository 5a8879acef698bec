// The field table: every field's codec round-trips through its own parser, a change built
// from settings writes exactly them back, and names stay unique.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "protocol/units.h"
#include "settings/field_table.h"
#include "settings/input_error.h"
#include "settings/json_text.h"
#include "settings/profile.h"
#include "settings/settings_change.h"
#include "settings/settings_fields.h"

namespace tovra {
namespace {

// Settings where every field holds a value other than the window's starting one.
ModuleSettings Unusual() {
    ModuleSettings s = InitialWindowSettings();
    s.McuBaudCode = 0;  // 115200
    s.McuParity = 2;
    s.RfFrequency = 868.0010986328125;  // as a register reads back
    s.RfFactor = 9;
    s.RfMode = 1;
    s.RfBw = 6;
    s.CustID_H = 1;
    s.CustID_L = 2;
    s.NetID = 200;
    s.Power = 3;
    return s;
}

TEST(FieldTable, RowsFollowTheFieldsAndNamesAreUnique) {
    std::set<std::string_view> keys, options;
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        const FieldRow& row = FieldTable()[i];
        EXPECT_EQ(row.field, kFields[i]) << row.key;
        EXPECT_TRUE(keys.insert(row.key).second) << row.key;
        EXPECT_TRUE(options.insert(row.option).second) << row.option;
        if (!row.alias.empty()) {
            EXPECT_TRUE(options.insert(row.alias).second) << row.alias;
        }
        EXPECT_EQ(FieldByKey(row.key), row.field);
    }
    EXPECT_FALSE(FieldByKey("raw").has_value());
}

// Each field: its JSON value, spelled as a profile or option would, parses back to the
// same value; as a change applied to the window's starting settings, only it moves.
TEST(FieldTable, EachFieldRoundTripsThroughItsParser) {
    const ModuleSettings from = Unusual();
    for (const FieldRow& row : FieldTable()) {
        SCOPED_TRACE(std::string(row.key));
        const auto value = row.json(from);
        ASSERT_FALSE(value.is_null());
        SettingsChange c;
        row.parse(value.is_string() ? value.get<std::string>() : JsonText(value), "t", c);
        EXPECT_EQ(c.GivenFields(), std::vector<Field>{row.field});
        ModuleSettings to = InitialWindowSettings();
        ApplyChange(c, to);
        EXPECT_TRUE(row.equal(from, to)) << row.text(from) << " became " << row.text(to);
        EXPECT_EQ(DifferentFields(InitialWindowSettings(), to), std::vector<Field>{row.field})
            << "only its own field moves";
    }
}

TEST(FieldTable, ReadJsonIsAProfileOfTheSameSettings) {
    const ModuleSettings from = Unusual();
    const SettingsChange c = ParseProfile(JsonText(SettingsJson(from)), "read.json");
    ModuleSettings to = InitialWindowSettings();
    ApplyChange(c, to);
    EXPECT_TRUE(DifferentFields(from, to).empty()) << JoinFieldNames(DifferentFields(from, to));
}

TEST(ChangeToWrite, WritesTheFieldsGivenAndLeavesUnknownCodesAlone) {
    ModuleSettings from = Unusual();
    from.RfBw = 0x0D;  // read outside its known codes
    const SettingsChange all =
        ChangeToWrite(from, std::vector<Field>(kFields.begin(), kFields.end()), "rec");
    EXPECT_FALSE(all.Gives(Field::Bandwidth));
    EXPECT_EQ(all.GivenFields().size(), kFields.size() - 1);
    EXPECT_DOUBLE_EQ(*all.frequency, 868.0) << "as the window holds it";
    EXPECT_EQ(*all.node_id, 258);

    const SettingsChange link = ChangeToWrite(Unusual(), LinkFields(), "rec");
    EXPECT_EQ(link.GivenFields(), LinkFields());
}

TEST(ChangeToWrite, RefusesAFrequencyTheModuleCannotTakeNamingItsSource) {
    ModuleSettings from = Unusual();
    from.RfFrequency = 1000.0;
    try {
        ChangeToWrite(from, {Field::Frequency}, "ledger.jsonl#4");
        FAIL() << "accepted 1000 MHz";
    } catch (const InputError& e) {
        EXPECT_NE(std::string(e.what()).find("ledger.jsonl#4: frequency_mhz"), std::string::npos)
            << e.what();
    }
}

TEST(FieldText, TheSpreadingFactorInChipsAndAsSf) {
    ModuleSettings s = InitialWindowSettings();
    s.RfFactor = 12;
    EXPECT_EQ(FieldText(Field::SpreadingFactor, s), "4096 chips (SF12)");
    EXPECT_EQ(FieldJson(Field::SpreadingFactor, s), 4096) << "JSON keeps chips";
    s.RfFactor = 13;
    EXPECT_EQ(FieldText(Field::SpreadingFactor, s), "unknown (0x0D)");
}

}  // namespace
}  // namespace tovra
