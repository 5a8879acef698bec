// A module against a site's plan: which group it belongs to and what drifted, field by
// field, as tables and JSON name them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audit/site_audit.h"
#include "protocol/units.h"
#include "settings/field_table.h"

namespace tovra::audit {
namespace {

// A change from fields as a profile spells them.
SettingsChange Change(const std::vector<std::pair<Field, std::string>>& fields) {
    SettingsChange c;
    for (const auto& [field, text] : fields) {
        RowOf(field).parse(text, "test", c);
    }
    return c;
}

PlannedGroup Group(const std::string& name, const SettingsChange& change,
                   const std::vector<std::uint16_t>& node_ids) {
    PlannedGroup g;
    g.name = name;
    g.change = change;
    g.node_ids = node_ids;
    return g;
}

// Two groups on two channels, as a planner gives them; pumps sets the power too.
const std::vector<PlannedGroup>& Site() {
    static const std::vector<PlannedGroup> site{
        Group("pumps",
              Change({{Field::Frequency, "868.1"},
                      {Field::SpreadingFactor, "7"},
                      {Field::Bandwidth, "125K"},
                      {Field::NetId, "1"},
                      {Field::Power, "5"}}),
              {10, 11, 12}),
        Group("gates",
              Change({{Field::Frequency, "868.3"},
                      {Field::SpreadingFactor, "9"},
                      {Field::Bandwidth, "125K"},
                      {Field::NetId, "2"}}),
              {13}),
    };
    return site;
}

// A module of group g with node id id, then the fields given changed.
ModuleSettings Module(std::size_t g, std::uint16_t id,
                      const std::vector<std::pair<Field, std::string>>& changed = {}) {
    ModuleSettings s = InitialWindowSettings();
    ApplyChange(Site()[g].change, s);
    SetNodeId(s, id);
    ApplyChange(Change(changed), s);
    return s;
}

struct DriftSeen {
    std::string name;  // the field's, as tables name it
    std::string found;
    std::string planned;
};

struct JudgeCase {
    std::string name;
    ModuleSettings settings;
    Standing standing;
    std::string group;  // "" for none
    std::vector<DriftSeen> drift;
};

void PrintTo(const JudgeCase& c, std::ostream* os) {
    *os << c.name;
}

class Judge : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(Judge, FindsTheGroupAndWhatDrifted) {
    const JudgeCase& c = GetParam();
    const ModuleAudit a = JudgeModule(Site(), "/dev/ttyUSB0", c.settings);
    EXPECT_EQ(a.standing, c.standing);
    EXPECT_EQ(a.group ? Site()[*a.group].name : "", c.group);
    std::vector<std::string> got;
    std::vector<std::string> want;
    for (const FieldDrift& d : a.drift) {
        got.push_back(std::string(RowOf(d.field).name) + ": " + d.found + " / " + d.planned);
    }
    for (const DriftSeen& d : c.drift) {
        want.push_back(d.name + ": " + d.found + " / " + d.planned);
    }
    EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Judge,
    ::testing::Values(
        JudgeCase{"as_planned", Module(0, 11), Standing::AsPlanned, "pumps", {}},
        // Fields the plan leaves to the module are its own affair.
        JudgeCase{"fields_the_plan_leaves_out_may_differ",
                  Module(1, 13, {{Field::Power, "2"}, {Field::Mode, "saving"}}),
                  Standing::AsPlanned,
                  "gates",
                  {}},
        // The window's two decimals: 868.104 MHz is 868.10.
        JudgeCase{"the_frequency_to_two_decimals",
                  Module(0, 10, {{Field::Frequency, "868.104"}}),
                  Standing::AsPlanned,
                  "pumps",
                  {}},
        JudgeCase{"a_field_the_plan_sets_drifted",
                  Module(0, 12, {{Field::Power, "7"}}),
                  Standing::Drifted,
                  "pumps",
                  {{"power", "7", "5"}}},
        // Its node id still says which group it is in; each link field that drifted named.
        JudgeCase{"off_the_groups_channel_found_by_node_id",
                  Module(0, 11, {{Field::Frequency, "868.5"}, {Field::NetId, "7"}}),
                  Standing::Drifted,
                  "pumps",
                  {{"frequency", "868.50 MHz", "868.10 MHz"}, {"net id", "7", "1"}}},
        JudgeCase{"a_node_id_not_the_groups",
                  Module(0, 57),
                  Standing::Drifted,
                  "pumps",
                  {{"node id", "57", "one of 10, 11, 12"}}},
        // The link settings decide whom it hears: gates', with a node id of pumps.
        JudgeCase{"another_groups_node_id_on_this_groups_link",
                  Module(1, 10),
                  Standing::Drifted,
                  "gates",
                  {{"node id", "10", "13"}}},
        JudgeCase{"neither_link_nor_node_id",
                  Module(1, 99, {{Field::NetId, "9"}}),
                  Standing::Unknown,
                  "",
                  {}}),
    [](const auto& info) { return info.param.name; });

TEST(JudgeTogether, TwoModulesOfAGroupWithOneNodeIdHaveBothDrifted) {
    std::vector<ModuleAudit> modules{
        JudgeModule(Site(), "a", Module(0, 10, {{Field::Power, "7"}})),
        JudgeModule(Site(), "b", Module(0, 10)),
        JudgeModule(Site(), "c", Module(0, 11)),
        // The same node id in another group is that group's affair, not a clash.
        JudgeModule(Site(), "d", Module(1, 11)),
    };
    JudgeTogether(Site(), modules);
    EXPECT_EQ(modules[0].standing, Standing::Drifted);
    ASSERT_EQ(modules[0].drift.size(), 2u);
    EXPECT_EQ(modules[0].drift[0].field, Field::Power) << "in the field table's order";
    EXPECT_EQ(modules[0].drift[1].field, Field::NodeId);
    EXPECT_EQ(modules[0].drift[1].planned, "one of its own (b has it too)");
    EXPECT_EQ(modules[1].standing, Standing::Drifted);
    ASSERT_EQ(modules[1].drift.size(), 1u);
    EXPECT_EQ(modules[1].drift[0].planned, "one of its own (a has it too)");
    EXPECT_EQ(modules[2].standing, Standing::AsPlanned);
    EXPECT_EQ(modules[3].standing, Standing::Drifted);
    ASSERT_EQ(modules[3].drift.size(), 1u);
    EXPECT_EQ(modules[3].drift[0].planned, "13") << "not gates' node id: said once";
}

}  // namespace
}  // namespace tovra::audit
