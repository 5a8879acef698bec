// A site on one simulated air: simulate --plan starts its modules on links named after
// their groups, with the planned settings; site-test sends each group's traffic and counts
// what was heard, lost and crossed beside the plan's prediction.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "tool_process.h"

namespace tovra::cli {
namespace {

namespace fs = std::filesystem;

// A runtime directory of the test's own (the virtual port directory and the airs are in
// it), and site files written there.
class SiteCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(runtime_);
        ::chmod(runtime_.c_str(), 0700);
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
            old_runtime_ = old;
        }
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    void TearDown() override {
        if (old_runtime_) {
            ::setenv("XDG_RUNTIME_DIR", old_runtime_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        std::error_code ec;
        fs::remove_all(runtime_, ec);
    }

    std::string Site(const std::string& name, const std::string& yaml) const {
        const std::string path = runtime_ + "/" + name;
        std::ofstream(path) << yaml;
        return path;
    }
    std::string Link(const std::string& name) const { return runtime_ + "/tovra-rf/ports/" + name; }

    const std::string runtime_ = UniqueTempPath("site-runtime");
    std::optional<std::string> old_runtime_;
};

// Twelve groups of three with differing rates and path losses: planned onto channels and
// spreading factors, sent at 20 times the planned rate for 15 s.
std::string TwelveGroups() {
    std::string yaml = "region: EU868\ngroups:\n";
    for (int i = 1; i <= 12; ++i) {
        yaml += "  - name: g" + std::to_string(i) + "\n    modules: 3\n    payload_bytes: 16\n" +
                "    messages_per_hour: " + (i % 2 == 0 ? "60" : "120") +
                "\n    path_loss_db: " + std::to_string(97 + 3 * i) + "\n";
    }
    return yaml;
}

TEST_F(SiteCommands, TwelveGroupsOfThreeOnOneAirHearOnlyTheirOwnAndLoseNoMoreThanPredicted) {
    const std::string site = Site("site.yaml", TwelveGroups());
    const CliResult r = RunTool({"site-test", "--plan", site, "--air", "twelve", "--duration", "15",
                                 "--speed", "20", "--json"});
    ASSERT_EQ(r.code, kExitOk) << r.out << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["region"], "EU868");
    ASSERT_EQ(j["groups"].size(), 12u) << j;
    for (const auto& g : j["groups"]) {
        SCOPED_TRACE(g.dump());
        EXPECT_EQ(g["modules"], 3);
        EXPECT_GT(g["sent"].get<int>(), 0);
        EXPECT_EQ(g["sent"].get<int>(), g["received"].get<int>() + g["lost"].get<int>());
        EXPECT_EQ(g["crossed"], 0);
        EXPECT_EQ(g["broken"], 0);
        EXPECT_LE(g["lost"].get<int>(), g["most_lost"].get<int>());
        EXPECT_TRUE(g["within_prediction"].get<bool>());
    }
    EXPECT_TRUE(j["error"].is_null());
}

// simulate --plan: each module on its group's link with the planned settings; site-test
// without --air reaches them there. A group of one is sent from but nobody hears it.
TEST_F(SiteCommands, SimulatePlanServesTheSiteOnNamedLinksThatSiteTestReaches) {
    const std::string site = Site("small.yaml", R"(region: EU868
groups:
  - name: pumps
    modules: 2
    payload_bytes: 12
    messages_per_hour: 3600
    spreading_factor: 128
  - name: gate
    modules: 1
    payload_bytes: 12
    messages_per_hour: 3600
    spreading_factor: 256
)");
    ToolProcess sim({"simulate", "--plan", site, "--air", "small"});
    ASSERT_TRUE(sim.Spawned());
    ASSERT_TRUE(WaitUntil([&] { return fs::is_symlink(Link("gate-1")); })) << sim.Errors();
    for (const char* link : {"pumps-1", "pumps-2"}) {
        const CliResult read = RunTool({"read", "--port", Link(link), "--json"});
        ASSERT_EQ(read.code, kExitOk) << read.err;
        const auto s = nlohmann::json::parse(read.out);
        EXPECT_EQ(s["spreading_factor"], 128) << s;
        EXPECT_EQ(s["net_id"], 1) << s;
    }
    const auto gate =
        nlohmann::json::parse(RunTool({"read", "--port", Link("gate-1"), "--json"}).out);
    EXPECT_EQ(gate["spreading_factor"], 256);
    EXPECT_NE(gate["node_id"],
              nlohmann::json::parse(
                  RunTool({"read", "--port", Link("pumps-1"), "--json"}).out)["node_id"]);

    const CliResult r = RunTool({"site-test", "--plan", site, "--duration", "2", "--json"});
    ASSERT_EQ(r.code, kExitOk) << r.out << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_GT(j["groups"][0]["sent"].get<int>(), 0);
    EXPECT_EQ(j["groups"][0]["crossed"], 0);
    EXPECT_GT(j["groups"][1]["sent"].get<int>(), 0);
    EXPECT_TRUE(j["groups"][1]["received"].is_null());
    EXPECT_EQ(sim.Stop(SIGTERM), 128 + SIGTERM);
    EXPECT_FALSE(fs::is_symlink(Link("pumps-1")));
}

// What each refuses: a plan without an air, with --count; a file with errors (exit 2,
// naming its line); a site that cannot be planned (exit 1, naming group and rule); a run too
// long to tell its messages apart.
TEST_F(SiteCommands, RefusalsNameWhatIsWrong) {
    const std::string good = Site("good.yaml",
                                  "region: EU868\ngroups:\n  - name: a\n    modules: 2\n"
                                  "    payload_bytes: 10\n    messages_per_hour: 10\n");
    const std::string bad =
        Site("bad.yaml", "region: EU868\ngroups:\n  - name: a\n    modules: x\n");
    const std::string infeasible = Site("busy.yaml",
                                        "region: EU868\ngroups:\n  - name: chatty\n    modules: 2\n"
                                        "    payload_bytes: 200\n    messages_per_hour: 100000\n");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string says;
    };
    const Case cases[] = {
        {{"simulate", "--plan", good}, kExitUsage, "--air"},
        {{"simulate", "--plan", good, "--air", "x", "--count", "2"}, kExitUsage, "--count"},
        {{"simulate", "--plan", bad, "--air", "x"}, kExitUsage, "line 4"},
        {{"site-test", "--plan", bad}, kExitUsage, "line 4"},
        {{"simulate", "--plan", infeasible, "--air", "x"}, kExitDevice, "chatty"},
        {{"site-test", "--plan", infeasible, "--air", "x"}, kExitDevice, "chatty"},
        {{"site-test", "--plan", good, "--air", "x", "--duration", "86400", "--speed", "10000"},
         kExitUsage,
         "shorten the run"},
        {{"site-test", "--plan", good, "--speed", "0.5"}, kExitUsage, "--speed"},
    };
    for (const Case& c : cases) {
        const CliResult r = RunTool(c.args);
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        EXPECT_TRUE(Has(r.err, c.says)) << r.err;
    }
}

}  // namespace
}  // namespace tovra::cli
