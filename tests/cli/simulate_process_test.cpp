/*
 * Runs the built tool's simulate command as a child process and checks it from outside, through
 * other runs of the tool. A simulator serves reads on a symlink until it gets a signal, then
 * removes the link. A simulator told to lose its port does so after its set number of replies,
 * then points the same link at a fresh port. Bad options end the run with the usage code.
 * SimulateProcess puts "simulate --link LINK" ahead of the options it is given. SimulateNames
 * points XDG_RUNTIME_DIR at a directory of the test's own, so that runs without --link pick their
 * names inside it.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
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
    // Delegates to the private constructor so the link is computed once. The base ToolProcess is
    // built before link_, so the link has to travel as a parameter to reach both the base and
    // link_.
    explicit SimulateProcess(std::vector<std::string> options)
        : SimulateProcess(std::move(options), LinkFor()) {}
    const std::string& Link() const { return link_; }

  private:
    SimulateProcess(std::vector<std::string> options, std::string link)
        : ToolProcess(WithLink(std::move(options), link)), link_(std::move(link)) {}
    static std::string LinkFor() {
        // n counts the calls in this process, so two simulators in one test get distinct links,
        // e.g. tovra-sim-1234-0 then tovra-sim-1234-1. The pid keeps test processes that run side
        // by side apart.
        static int n = 0;
        return (fs::path(::testing::TempDir()) /
                ("tovra-sim-" + std::to_string(getpid()) + "-" + std::to_string(n++)))
            .string();
    }
    static std::vector<std::string> WithLink(std::vector<std::string> options,
                                             const std::string& link) {
        // The options follow the link: {"--power", "3"} becomes simulate --link LINK --power 3.
        options.insert(options.begin(), {"simulate", "--link", link});
        return options;
    }
    std::string link_;
};

// Tests for the symlink itself, so a link whose target port is gone still counts as present. With
// the error_code overload, a missing path gives false instead of throwing.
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

    // Wait gives -1 unless the child exits normally, so this expects the tool to catch the signal
    // and exit with 128 plus its number: SIGTERM (15) gives 143.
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
    // Losing the port is a device failure, not a usage error.
    EXPECT_EQ(lost.code, kExitDevice);
    // As with an adapter plugged back in, the link points at a fresh port.
    EXPECT_TRUE(WaitUntil([&] {
        // The short timeout lets WaitUntil try again several times within its 10 s while the
        // simulator puts a new port behind the link.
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
        // Each bad value must be refused with the usage code, and the message must name the
        // offending option, e.g. --power for a power of 9.
        EXPECT_EQ(r.code, kExitUsage) << args[1];
        EXPECT_NE(r.err.find(args[1]), std::string::npos) << r.err;
    }
}

// Without --link, each simulate takes the first free name in the virtual port directory,
// and one stopping never takes another's link away.
class SimulateNames : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pid keeps this directory apart from those of other test processes; it is restricted
        // to its owner.
        runtime_ = fs::path(::testing::TempDir()) / ("tovra-names-" + std::to_string(getpid()));
        fs::create_directories(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all);
        // Each test case is a process of its own: the children inherit this directory.
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        // The directory where runs without --link make links named sim0, sim1 and so on.
        ports_ = runtime_ / "tovra-rf" / "ports";
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps TearDown from throwing when the directory is already gone.
        fs::remove_all(runtime_, ec);
    }
    std::string Port(const std::string& name) const { return (ports_ / name).string(); }

    fs::path runtime_;
    fs::path ports_;
};

TEST_F(SimulateNames, TheNextSimulateTakesTheNextFreeNameAndLeavesTheFirstAlone) {
    ToolProcess first({"simulate", "--node-id", "1"});
    ASSERT_TRUE(WaitUntil([&] { return Exists(Port("sim0")); })) << first.Output();
    {
        ToolProcess second({"simulate", "--node-id", "2"});
        // The link is made before its name is printed: wait for the printed name.
        const std::string said = "Link: " + Port("sim1") + "\n";
        // Exists alone could see the link before the second run has finished announcing it.
        ASSERT_TRUE(WaitUntil([&] { return second.Output().find(said) != std::string::npos; }))
            << second.Output();
        EXPECT_TRUE(Exists(Port("sim1")));
        EXPECT_EQ(second.Stop(SIGTERM), 128 + SIGTERM);
        EXPECT_FALSE(Exists(Port("sim1")));
    }
    const CliResult read = RunTool({"read", "--port", Port("sim0"), "--json"});
    ASSERT_EQ(read.code, kExitOk) << read.err;
    // Node id 1 shows that sim0 still reaches the first simulator after the second one stopped.
    EXPECT_EQ(nlohmann::json::parse(read.out)["node_id"], 1) << "sim0 is no longer the first's";

    // Named on purpose, a link in use is refused, not taken over.
    ToolProcess intruder({"simulate", "--link", Port("sim0")});
    // The refused run exits by itself, so Wait needs no signal.
    EXPECT_EQ(intruder.Wait(), kExitDevice);
    EXPECT_NE(intruder.Errors().find("a port in use"), std::string::npos) << intruder.Errors();
    EXPECT_EQ(RunTool({"read", "--port", Port("sim0")}).code, kExitOk);
    EXPECT_EQ(first.Stop(SIGTERM), 128 + SIGTERM);
    EXPECT_FALSE(Exists(Port("sim0")));
}

TEST_F(SimulateNames, ALinkLeftBehindByAKilledRunIsTakenAgain) {
    fs::create_directories(ports_);
    // A dangling link to a pty number not expected to exist, standing for a run that was killed.
    fs::create_symlink("/dev/pts/999999", ports_ / "sim0");  // its process is gone
    ToolProcess sim({"simulate"});
    // fs::exists follows the link, so unlike Exists it becomes true only once sim0 points at a
    // live port; the stale link alone already satisfies Exists.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(ports_ / "sim0"); })) << sim.Output();
    EXPECT_EQ(RunTool({"read", "--port", Port("sim0")}).code, kExitOk);
    EXPECT_EQ(sim.Stop(SIGTERM), 128 + SIGTERM);
}

}  // namespace
}  // namespace tovra::cli
