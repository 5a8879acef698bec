// tovra-rf plan: the site file in, the plan's table, JSON and profiles out, its exit codes.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "sim_module.h"

namespace tovra::cli {
namespace {

constexpr const char* kSite = R"(region: EU868
groups:
  - name: pumps
    modules: 3
    payload_bytes: 20
    messages_per_hour: 30
    path_loss_db: 120
  - name: gates
    node_ids: [40, 41]
    payload_bytes: 8
    messages_per_hour: 120
    spreading_factor: 512
frequencies_mhz: [868.1, 868.3, 868.5]
)";

std::string WriteFile(const std::string& name, const std::string& text) {
    const std::string path = UniqueTempPath(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(Plan, ExitCodesNameTheGroupTheRuleOrTheLine) {
    const std::string good = WriteFile("site.yaml", kSite);
    std::string busy = kSite;
    busy.replace(busy.find("messages_per_hour: 120"), 22, "messages_per_hour: 5000");
    const std::string infeasible = WriteFile("busy.yaml", busy);
    std::string typo = kSite;
    typo.replace(typo.find("payload_bytes: 8"), 16, "payload_bytes: 8x");
    const std::string bad = WriteFile("typo.yaml", typo);
    struct Row {
        std::vector<std::string> args;
        std::string input;
        int code;
        std::string out;  // in standard output
        std::string err;  // in standard error
    };
    const std::vector<Row> rows{
        {{"plan", good}, "", kExitOk, "pumps  868.10 MHz", ""},
        {{"plan", "-"}, kSite, kExitOk, "gates  868.10 MHz  512 (SF9)  500K       2  40, 41", ""},
        {{"plan", infeasible},
         "",
         kExitDevice,
         "",
         "group gates cannot be planned: duty cycle: each module would be on the air 4.3"},
        {{"plan", bad},
         "",
         kExitUsage,
         "",
         bad + ": line 10, column 20: payload_bytes: must be a whole number"},
        {{"plan", "-"}, "region: EU868\ngroups: [", kExitUsage, "", "<stdin>: line 2, column"},
        {{"plan", "/nonexistent/site.yaml"}, "", kExitUsage, "", "cannot be read"},
        {{"plan"}, "", kExitUsage, "", "needs the site file"},
        {{"plan", "--schema"}, "", kExitOk, "\"$schema\"", ""},
    };
    for (const Row& row : rows) {
        const CliResult r = RunTool(row.args, row.input);
        SCOPED_TRACE(row.args.back());
        EXPECT_EQ(r.code, row.code) << r.out << r.err;
        EXPECT_TRUE(Has(r.out, row.out)) << r.out;
        EXPECT_TRUE(Has(r.err, row.err)) << r.err;
    }
}

TEST(Plan, JsonHasTheGroupsOrTheRuleThatStopsOne) {
    const CliResult ok = RunTool({"plan", "-", "--json"}, kSite);
    ASSERT_EQ(ok.code, kExitOk) << ok.err;
    const auto j = nlohmann::json::parse(ok.out);
    EXPECT_EQ(j["region"], "EU868");
    ASSERT_EQ(j["groups"].size(), 2u);
    EXPECT_EQ(j["groups"][1]["name"], "gates");
    EXPECT_EQ(j["groups"][1]["spreading_factor"], 512);
    EXPECT_EQ(j["groups"][1]["bandwidth"], "500K");
    EXPECT_EQ(j["groups"][1]["node_ids"], nlohmann::json::parse("[40, 41]"));
    EXPECT_EQ(j["groups"][0]["node_ids"], nlohmann::json::parse("[1, 2, 3]"));
    EXPECT_NE(j["groups"][0]["net_id"], j["groups"][1]["net_id"]);
    EXPECT_TRUE(j["infeasible"].is_null());
    EXPECT_TRUE(j["error"].is_null());

    std::string far = kSite;
    far.replace(far.find("path_loss_db: 120"), 17, "path_loss_db: 170");
    const CliResult no = RunTool({"plan", "-", "--json"}, far);
    ASSERT_EQ(no.code, kExitDevice) << no.err;
    const auto f = nlohmann::json::parse(no.out);
    EXPECT_EQ(f["infeasible"]["group"], "pumps");
    EXPECT_EQ(f["infeasible"]["rule"], "link budget");
    EXPECT_TRUE(f["groups"].is_null());
    EXPECT_TRUE(Has(f["error"].get<std::string>(), "link budget"));
}

// A group's profile, written as it is, gives a module the group's settings.
TEST(Plan, ProfilesAreWhatWriteTakes) {
    const std::string dir = UniqueTempPath("profiles");
    const CliResult plan = RunTool({"plan", "-", "--profiles", dir, "--json"}, kSite);
    ASSERT_EQ(plan.code, kExitOk) << plan.err;
    const auto gates = nlohmann::json::parse(plan.out)["groups"][1];
    ASSERT_TRUE(std::filesystem::exists(dir + "/pumps.json"));

    SimModule module;
    ASSERT_TRUE(module.Started());
    const std::string ledger = UniqueTempPath("ledger.jsonl");
    const CliResult w = RunTool({"write", "--port", module.Port(), "--profile", dir + "/gates.json",
                                 "--node-id", "40", "--ledger", ledger});
    ASSERT_EQ(w.code, kExitOk) << w.out << w.err;
    const ModuleSettings s = module->Settings();
    // The register holds the frequency in steps of about 2 kHz; the window shows it to 0.01 MHz.
    EXPECT_NEAR(s.RfFrequency, gates["frequency_mhz"].get<double>(), 0.005);
    EXPECT_EQ(s.RfFactor, 9);
    EXPECT_EQ(s.RfBw, 9);
    EXPECT_EQ(s.NetID, gates["net_id"].get<int>());
    EXPECT_EQ(NodeIdOf(s), 40);
    std::filesystem::remove_all(dir);
    std::remove(ledger.c_str());
}

}  // namespace
}  // namespace tovra::cli
