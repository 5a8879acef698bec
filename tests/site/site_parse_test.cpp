/*
 * Tests ParseSite and LoadSite against YAML site files. One test reads every key and checks how
 * values are normalized, and another checks the defaults for keys left out. A parameterized table
 * of bad files checks that each SiteError stores and prints the line and column of the fault and
 * says what is wrong. A last test checks that the JSON schema from SiteFileSchema lists the same
 * top-level and group keys that the parser reports as known in its unknown-key error.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "site/site.h"
#include "site/site_schema.h"

namespace tovra::site {
namespace {

TEST(SiteParse, ReadsEveryKey) {
    const Site s = ParseSite(R"(region: eu868
groups:
  - name: pumps
    modules: 3
    payload_bytes: 20
    messages_per_hour: 30
    path_loss_db: 120
  - name: gates
    node_ids: [10, 11]
    payload_bytes: 8
    messages_per_hour: 120.5
    spreading_factor: 512
    bandwidth: 250K
    net_id: 7
tx_power_dbm: 12
tx_antenna_gain_dbi: 2.5
rx_antenna_gain_dbi: 3
cable_loss_db: 1
margin_db: 6
frequencies_mhz: [868.1, 868.3]
)");
    // The region is upper-cased, so "eu868" is accepted.
    EXPECT_EQ(s.region, "EU868");
    ASSERT_EQ(s.groups.size(), 2u);
    const Group& pumps = s.groups[0];
    EXPECT_EQ(pumps.name, "pumps");
    EXPECT_EQ(pumps.place.line, 3);
    EXPECT_EQ(pumps.modules, 3u);
    // Given only modules, the group lists no node ids of its own.
    EXPECT_TRUE(pumps.node_ids.empty());
    EXPECT_EQ(pumps.payload_bytes, 20u);
    EXPECT_DOUBLE_EQ(pumps.messages_per_hour, 30.0);
    EXPECT_EQ(pumps.path_loss_db, 120.0);
    // Leaving out spreading_factor leaves the optional empty.
    EXPECT_FALSE(pumps.factor);
    const Group& gates = s.groups[1];
    // When only node_ids is given, modules is derived from its count: two ids give 2.
    EXPECT_EQ(gates.modules, 2u);
    EXPECT_EQ(gates.node_ids, (std::vector<std::uint16_t>{10, 11}));
    // spreading_factor is given in chips: 512 = 2^9 gives factor 9.
    EXPECT_EQ(gates.factor, 9);
    // "250K" is stored as bandwidth code 8.
    EXPECT_EQ(gates.bandwidth, 8);
    EXPECT_EQ(gates.net_id, 7);
    EXPECT_FALSE(gates.path_loss_db);
    EXPECT_DOUBLE_EQ(s.tx_power_dbm, 12.0);
    EXPECT_DOUBLE_EQ(s.tx_antenna_gain_dbi, 2.5);
    EXPECT_DOUBLE_EQ(s.rx_antenna_gain_dbi, 3.0);
    EXPECT_DOUBLE_EQ(s.cable_loss_db, 1.0);
    EXPECT_DOUBLE_EQ(s.margin_db, 6.0);
    EXPECT_EQ(s.frequencies_mhz, (std::vector<double>{868.1, 868.3}));
}

TEST(SiteParse, DefaultsWhereTheFileIsSilent) {
    const Site s = ParseSite(
        "region: US915\ngroups:\n  - {name: a, modules: 1, "
        "payload_bytes: 0, messages_per_hour: 0}\n");
    EXPECT_DOUBLE_EQ(s.tx_power_dbm, kDefaultTxPowerDbm);
    EXPECT_DOUBLE_EQ(s.margin_db, kDefaultSiteMarginDb);
    EXPECT_TRUE(s.frequencies_mhz.empty());
}

// Each bad file names the line and column of what is wrong, and says what.
struct BadFile {
    // The whole site file as YAML text.
    const char* yaml;
    // Expected line and column of the fault, both counted from 1.
    int line;
    int column;
    // A phrase that must appear somewhere in the message.
    const char* says;
};

class SiteParseErrors : public testing::TestWithParam<BadFile> {};

TEST_P(SiteParseErrors, NameTheLineAndWhat) {
    const BadFile& bad = GetParam();
    try {
        ParseSite(bad.yaml);
        // Reached only if ParseSite accepted the file.
        FAIL() << "accepted:\n" << bad.yaml;
    } catch (const SiteError& e) {
        EXPECT_EQ(e.place.line, bad.line) << e.what();
        EXPECT_EQ(e.place.column, bad.column) << e.what();
        // The message must contain the phrase and also begin with "line N, column ", so the place
        // is both stored in the error and written in its text.
        EXPECT_NE(std::string(e.what()).find(bad.says), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).rfind("line " + std::to_string(bad.line) + ", column ", 0),
                  0u)
            << e.what();
    }
}

// The column points at the key or value at fault: "region: EU999" gives column 9, where the value
// starts after "region: ". An unclosed flow sequence is reported on the line after the last one.
INSTANTIATE_TEST_SUITE_P(
    Table, SiteParseErrors,
    testing::Values(
        // YAML itself.
        BadFile{"region: EU868\ngroups: [\n", 3, 1, "end of"},
        BadFile{"region: EU868\n  groups: x\n", 2, 9, "map"},
        BadFile{"- a\n- b\n", 1, 1, "a site file is a map"},
        // The site's keys.
        BadFile{"region: EU999\ngroups:\n  - {}\n", 1, 9, "unknown \"EU999\""},
        BadFile{"groups:\n  - {}\n", 1, 1, "region is missing"},
        BadFile{"region: EU868\n", 1, 1, "groups is missing"},
        BadFile{"region: EU868\ngroups: []\n", 2, 9, "at least one group"},
        BadFile{"region: EU868\nregoin: x\ngroups: []\n", 2, 1, "unknown key \"regoin\""},
        BadFile{"region: EU868\ntx_power_dbm: hot\ngroups:\n  - {}\n", 2, 15, "tx_power_dbm"},
        BadFile{"region: EU868\nfrequencies_mhz: [868.1, 1200]\ngroups:\n  - {}\n", 2, 26,
                "frequencies_mhz"},
        BadFile{"region: EU868\nfrequencies_mhz: [868.1, 868.10]\ngroups:\n  - {}\n", 2, 26,
                "listed twice"},
        BadFile{"region: EU868\nfrequencies_mhz: 868.1\ngroups:\n  - {}\n", 2, 18,
                "list of frequencies"},
        // A group's keys.
        BadFile{"region: EU868\ngroups:\n  - 3\n", 3, 5, "must be a map"},
        BadFile{"region: EU868\ngroups:\n  - {modules: 1}\n", 3, 5, "name is missing"},
        BadFile{"region: EU868\ngroups:\n  - {name: a b, modules: 1}\n", 3, 12, "name: must be"},
        BadFile{"region: EU868\ngroups:\n  - {name: a, payload_bytes: 1, messages_per_hour: 1}\n",
                3, 5, "modules or node_ids is missing"},
        BadFile{"region: EU868\ngroups:\n  - {name: a, modules: 0}\n", 3, 24, "modules"},
        BadFile{"region: EU868\ngroups:\n  - {name: a, modules: 1, messages_per_hour: 1}\n", 3, 5,
                "payload_bytes is missing"},
        BadFile{"region: EU868\ngroups:\n"
                "  - {name: a, modules: 1, payload_bytes: 256, messages_per_hour: 1}\n",
                3, 42, "payload_bytes"},
        BadFile{"region: EU868\ngroups:\n"
                "  - {name: a, modules: 1, payload_bytes: 8, messages_per_hour: -1}\n",
                3, 64, "messages_per_hour"},
        BadFile{"region: EU868\ngroups:\n"
                "  - {name: a, modules: 1, payload_bytes: 8, messages_per_hour: 1, sf: 9}\n",
                3, 67, "unknown key \"sf\""},
        BadFile{"region: EU868\ngroups:\n"
                "  - {name: a, modules: 1, payload_bytes: 8, messages_per_hour: 1,\n"
                "     spreading_factor: 13}\n",
                4, 24, "spreading_factor"},
        BadFile{"region: EU868\ngroups:\n"
                "  - {name: a, modules: 1, payload_bytes: 8, messages_per_hour: 1,\n"
                "     bandwidth: 300K}\n",
                4, 17, "bandwidth"},
        BadFile{"region: EU868\ngroups:\n"
                "  - {name: a, modules: 3, node_ids: [1, 2], payload_bytes: 8,\n"
                "     messages_per_hour: 1}\n",
                3, 24, "node_ids lists 2"},
        BadFile{"region: EU868\ngroups:\n"
                "  - {name: a, node_ids: [1, 70000], payload_bytes: 8, messages_per_hour: 1}\n",
                3, 29, "node_ids"},
        BadFile{"region: EU868\ngroups:\n"
                "  - {name: a, node_ids: [5, 5], payload_bytes: 8, messages_per_hour: 1}\n",
                3, 29, "listed twice"},
        // Across groups.
        BadFile{"region: EU868\ngroups:\n"
                "  - {name: a, node_ids: [5], payload_bytes: 8, messages_per_hour: 1}\n"
                "  - {name: b, node_ids: [6, 5], payload_bytes: 8, messages_per_hour: 1}\n",
                4, 29, "unique on the site"},
        BadFile{"region: EU868\ngroups:\n"
                "  - {name: a, modules: 1, payload_bytes: 8, messages_per_hour: 1}\n"
                "  - {name: a, modules: 1, payload_bytes: 8, messages_per_hour: 1}\n",
                4, 12, "named twice"},
        BadFile{"region: EU868\ngroups:\n"
                "  - {name: a, modules: 1, payload_bytes: 8, messages_per_hour: 1, net_id: 4}\n"
                "  - {name: b, modules: 1, payload_bytes: 8, messages_per_hour: 1, net_id: 4}\n",
                4, 75, "net_id: 4"}));

TEST(SiteParse, LoadSiteNamesTheFile) {
    try {
        // No file exists at this path, so reading fails before any parsing.
        LoadSite("/nonexistent/site.yaml");
        FAIL();
    } catch (const SiteError& e) {
        // The error puts the file name ahead of the message and carries no "line, column" prefix.
        EXPECT_EQ(std::string(e.what()), "/nonexistent/site.yaml: cannot be read");
        EXPECT_EQ(e.place.line, 0);
    }
}

}  // namespace
}  // namespace tovra::site

namespace tovra::site {
namespace {

// The keys the parser knows, as its error for an unknown one lists them.
std::set<std::string> KnownKeys(const std::string& yaml) {
    // The YAML must contain an unknown key, so that ParseSite throws the error that lists the
    // known keys.
    try {
        ParseSite(yaml);
    } catch (const SiteError& e) {
        const std::string text = e.message;
        const auto from = text.find("(known: ");
        std::set<std::string> keys;
        // Skips the eight characters of "(known: " and drops one more at the end, the closing
        // parenthesis, so the list must end the message; "(known: a, b)" gives "a, b".
        std::stringstream list(text.substr(from + 8, text.size() - from - 9));
        for (std::string key; std::getline(list, key, ',');) {
            // Strips the space after each comma: " b" becomes "b".
            keys.insert(key.substr(key.find_first_not_of(' ')));
        }
        return keys;
    }
    // Reached only when the YAML parsed without error.
    ADD_FAILURE() << "no error for an unknown key";
    return {};
}

std::set<std::string> PropertiesOf(const nlohmann::json& object) {
    std::set<std::string> keys;
    // Collects the keys of the object's "properties" map, where a JSON schema names an object's
    // members.
    for (const auto& item : object["properties"].items()) {
        keys.insert(item.key());
    }
    return keys;
}

TEST(SiteSchema, NamesTheKeysTheParserKnows) {
    const auto schema = nlohmann::json::parse(SiteFileSchema());
    // The bogus top-level key makes the parser list the site's keys.
    EXPECT_EQ(PropertiesOf(schema), KnownKeys("region: EU868\nbogus: 1\ngroups: [x]\n"));
    // The group keys are compared with the schema's group definition under $defs.
    EXPECT_EQ(PropertiesOf(schema["$defs"]["group"]),
              KnownKeys("region: EU868\ngroups:\n  - {name: a, bogus: 1}\n"));
}

}  // namespace
}  // namespace tovra::site
