#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "tool_process.h"

namespace tovra::cli {
namespace {

namespace fs = std::filesystem;

// `tovra-rf simulate --link LINK ...` as a child process.
class SimulateProcess : public ToolProcess {
  public:
    explicit SimulateProcess(std::vector<std::string> options)
        : SimulateProcess(std::move(options), LinkFor()) {}
    const std::string& Link() const { return link_; }

  private:
    SimulateProcess(std::vector<std::string> options, std::string link)
        : ToolProcess(WithLink(std::move(options), link)), link_(std::move(link)) {}
    static std::string LinkFor() {
        static int n = 0;
        return (fs::path(::testing::TempDir()) /
                ("tovra-sim-" + std::to_string(getpid()) + "-" + std::to_string(n++)))
            .string();
    }
    static std::vector<std::string> WithLink(std::vector<std::string> options,
                                             const std::string& link) {
        options.insert(options.begin(), {"simulate", "--link", link});
        return options;
    }
    std::string link_;
};

bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::is_symlink(path, ec);
}

TEST(Simulate, ServesOnItsLinkUntilTermAndRemovesTheLink) {
    SimulateProcess sim({"--power", "3", "--module-version", "v1.8"});
    ASSERT_TRUE(sim.Spawned());
    ASSERT_TRUE(WaitUntil([&] { return Exists(sim.Link()); })) << sim.Output();

    const CliResult read = RunTool({"read", "--port", sim.Link(), "--json"});
    ASSERT_EQ(read.code, kExitOk) << read.err;
    EXPECT_EQ(nlohmann::json::parse(read.out)["power"], 3);
    EXPECT_EQ(RunTool({"version", "--port", sim.Link()}).out, "Version: v1.8\n");

    EXPECT_EQ(sim.Stop(SIGTERM), 128 + SIGTERM);
    EXPECT_FALSE(Exists(sim.Link())) << "the link outlived the simulator";
    const std::string out = sim.Output();
    EXPECT_NE(out.find("Simulated module on /dev/"), std::string::npos) << out;
    EXPECT_NE(out.find("Link: " + sim.Link()), std::string::npos) << out;
}

TEST(Simulate, LostPortExitsOneAndAFreshPortFollows) {
    SimulateProcess sim({"--lose-after", "1"});
    ASSERT_TRUE(sim.Spawned());
    ASSERT_TRUE(WaitUntil([&] { return Exists(sim.Link()); })) << sim.Output();

    ASSERT_EQ(RunTool({"read", "--port", sim.Link()}).code, kExitOk);
    // The one reply is used up: the next request loses the port.
    const CliResult lost = RunTool({"read", "--port", sim.Link(), "--timeout", "2"});
    EXPECT_EQ(lost.code, kExitDevice);
    // As with an adapter plugged back in, the link points at a fresh port.
    EXPECT_TRUE(WaitUntil([&] {
        return RunTool({"read", "--port", sim.Link(), "--timeout", "0.5"}).code == kExitOk;
    }));
    EXPECT_EQ(sim.Stop(SIGINT), 128 + SIGINT);
    EXPECT_NE(sim.Output().find("Port lost"), std::string::npos) << sim.Output();
}

TEST(Simulate, BadOptionsExitTwoBeforeStarting) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"simulate", "--delay", "-5"},
                                               {"simulate", "--lose-after", "many"},
                                               {"simulate", "--power", "9"},
                                               {"simulate", "--module-version", "v3"}}) {
        const CliResult r = RunTool(args);
        EXPECT_EQ(r.code, kExitUsage) << args[1];
        EXPECT_NE(r.err.find(args[1]), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace tovra::cli
