// link-test on simulated modules sharing an air: what it counts, what it refuses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "protocol/units.h"
#include "sim/simulated_module.h"
#include "tool_process.h"

namespace tovra::cli {
namespace {

// Spreading factor 7 at 500 kHz: 16 bytes are about 10 ms on the air.
ModuleSettings Fast(std::uint8_t node, std::uint8_t net = 1) {
    ModuleSettings s = InitialWindowSettings();
    s.RfFactor = 7;
    s.RfBw = 9;
    s.CustID_L = node;
    s.NetID = net;
    return s;
}

class LinkTestCommand : public ::testing::Test {
  protected:
    ~LinkTestCommand() override {
        for (auto& m : modules_) {
            m->Stop();
        }
        std::filesystem::remove_all(folder_);
    }

    std::string Add(const ModuleSettings& s, const sim::Faults& f = {}) {
        modules_.push_back(std::make_unique<sim::SimulatedModule>(s, f));
        modules_.back()->SetAir(folder_);
        EXPECT_TRUE(modules_.back()->Start()) << modules_.back()->LastError();
        return modules_.back()->PortPath();
    }

    // Runs link-test --json between the first two modules with these options.
    nlohmann::json Run(std::vector<std::string> options, int& code) {
        std::vector<std::string> args{"link-test",
                                      "--port",
                                      modules_[0]->PortPath(),
                                      "--port",
                                      modules_[1]->PortPath(),
                                      "--json",
                                      "--timeout",
                                      "1"};
        args.insert(args.end(), options.begin(), options.end());
        const CliResult r = RunTool(args);
        code = r.code;
        err_ = r.err;
        return nlohmann::json::parse(r.out);
    }

    static void ExpectBalanced(const nlohmann::json& j) {
        EXPECT_EQ(j["sent"].get<int>(), j["received"].get<int>() + j["lost"].get<int>()) << j;
    }

    const std::string folder_ = UniqueTempPath("air");
    std::vector<std::unique_ptr<sim::SimulatedModule>> modules_;
    std::string err_;
};

TEST_F(LinkTestCommand, ACleanLinkDeliversEveryMessageNoSoonerThanItsTimeOnAir) {
    Add(Fast(1));
    Add(Fast(2));
    int code = -1;
    const auto j = Run({"--count", "10"}, code);
    EXPECT_EQ(code, 0) << err_;
    EXPECT_EQ(j["sent"], 10);
    EXPECT_EQ(j["received"], 10);
    EXPECT_EQ(j["lost"], 0);
    EXPECT_EQ(j["corrupted"], 0);
    EXPECT_EQ(j["longest_loss_run"], 0);
    EXPECT_TRUE(j["error"].is_null());
    EXPECT_GE(j["latency_ms"]["min"].get<double>(), j["time_on_air_ms"].get<double>()) << j;
    EXPECT_GT(j["time_on_air_ms"].get<double>(), 0.0);
}

TEST_F(LinkTestCommand, ALossyLinkCountsEveryMessageAndFails) {
    Add(Fast(1));
    Add(Fast(2), {.air_loss = 0.3, .air_seed = 3});
    int code = -1;
    const auto j = Run({"--count", "30"}, code);
    ExpectBalanced(j);
    EXPECT_GT(j["lost"].get<int>(), 3) << j;
    EXPECT_GE(j["longest_loss_run"].get<int>(), 1);
    EXPECT_EQ(code, 1);
    EXPECT_NE(j["error"].get<std::string>().find("more than 10.0 %"), std::string::npos) << j;
    const auto passed = Run({"--count", "30", "--max-loss", "100"}, code);
    EXPECT_EQ(code, 0) << passed;
}

TEST_F(LinkTestCommand, CorruptedMessagesAreCountedAndLost) {
    Add(Fast(1));
    Add(Fast(2), {.air_corrupt = 1.0});
    int code = -1;
    const auto j = Run({"--count", "10"}, code);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(j["received"], 0);
    EXPECT_EQ(j["lost"], 10);
    // The same seed changes the same bytes: in 4 of the 10 the marker, sequence number or
    // length, which leaves no message to count, only stray bytes.
    EXPECT_EQ(j["corrupted"], 6) << j;
    EXPECT_TRUE(j["latency_ms"].is_null());
    EXPECT_EQ(j["error"], "nothing arrived");
}

TEST_F(LinkTestCommand, DuplicatesAndLateMessagesAreCounted) {
    Add(Fast(1));
    Add(Fast(2), {.air_duplicate = 1.0});
    int code = -1;
    const auto dup = Run({"--count", "10"}, code);
    EXPECT_EQ(code, 0) << err_;
    EXPECT_EQ(dup["duplicated"], 10);
    EXPECT_EQ(dup["received"], 10);
    modules_[1]->SetFaults({.air_delay_ms = 150});
    const auto late = Run({"--count", "20", "--interval", "20"}, code);
    EXPECT_EQ(code, 0) << err_;
    EXPECT_GT(late["out_of_order"].get<int>(), 0) << late;
    EXPECT_EQ(late["received"], 20);
}

TEST_F(LinkTestCommand, ModulesThatCannotHearEachOtherAreRefusedAndNothingIsSent) {
    Add(Fast(1, 1));
    Add(Fast(2, 2));
    int code = -1;
    const auto j = Run({}, code);
    EXPECT_EQ(code, 1);
    EXPECT_NE(j["error"].get<std::string>().find("cannot hear each other: net id 1 vs 2"),
              std::string::npos)
        << j;
    EXPECT_TRUE(j["sent"].is_null());
    EXPECT_EQ(modules_[0]->AirPacketsSent(), 0u);

    const auto forced = Run({"--force", "--count", "3"}, code);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(forced["sent"], 3);
    EXPECT_EQ(forced["received"], 0);
    EXPECT_EQ(modules_[0]->AirPacketsSent(), 3u);
}

// 100 bytes are more than a packet: each message crosses the air in two and arrives in
// pieces, found all the same.
TEST_F(LinkTestCommand, MessagesSplitIntoPiecesAreFound) {
    Add(Fast(1));
    Add(Fast(2));
    int code = -1;
    const auto j = Run({"--count", "5", "--size", "100"}, code);
    EXPECT_EQ(code, 0) << err_;
    EXPECT_EQ(j["received"], 5);
    EXPECT_GE(modules_[0]->AirPacketsSent(), 10u);
}

// A third module on the same channel sends bytes of its own: on B's line they come between
// the messages and are passed over.
TEST_F(LinkTestCommand, StrayBytesOnTheReceiversLineArePassedOver) {
    Add(Fast(1));
    // The chatter shares the channel: the receiver hears it beside the messages rather than
    // losing both to collisions, which are not what this test is about.
    sim::Faults hears_all;
    hears_all.air_collisions = false;
    Add(Fast(2), hears_all);
    const std::string chatter = Add(Fast(3));
    std::thread noise([&] {
        const int fd = ::open(chatter.c_str(), O_RDWR | O_NOCTTY);
        for (int i = 0; i < 10 && fd >= 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            [[maybe_unused]] const auto n = ::write(fd, "zz\r\nq>x", 7);
        }
        if (fd >= 0) {
            ::close(fd);
        }
    });
    int code = -1;
    const auto j = Run({"--count", "15"}, code);
    noise.join();
    EXPECT_EQ(code, 0) << err_ << j;
    EXPECT_EQ(j["received"], 15);
    EXPECT_EQ(j["corrupted"], 0);
}

// A report file that cannot be written whole (a full disk) fails the run, saying so.
TEST_F(LinkTestCommand, ACsvThatCannotBeWrittenFailsTheRun) {
    Add(Fast(1));
    Add(Fast(2));
    int code = -1;
    const auto j = Run({"--count", "2", "--csv", "/dev/full"}, code);
    EXPECT_EQ(code, 1) << j;
    EXPECT_EQ(j["received"], 2) << j;
    EXPECT_NE(j["error"].get<std::string>().find("--csv: could not write all of /dev/full"),
              std::string::npos)
        << j;
}

// Under a sanitizer freed memory is held back (AddressSanitizer's quarantine) and shadow
// memory comes on top: the resident size then says nothing about what the program holds.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TOVRA_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOVRA_TEST_SANITIZED 1
#endif
#ifdef TOVRA_TEST_SANITIZED
constexpr bool kResidentMemoryMeans = false;
#else
constexpr bool kResidentMemoryMeans = true;
#endif

// The resident memory of this process, in kB.
long ResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

class NoisyPeer : public LinkTestCommand, public ::testing::WithParamInterface<int> {};

// One module hands its line random bytes without end: on the sending side they are nobody's
// messages, on the receiving side a stray marker in them is none either. Memory stays
// bounded however fast they come.
TEST_P(NoisyPeer, CountsOnlyMessagesAndHoldsNoMoreThanItNeeds) {
    const int noisy = GetParam();
    Add(Fast(1), {.stream_noise = noisy == 0});
    Add(Fast(2), {.stream_noise = noisy == 1});
    const long before = ResidentKb();
    std::atomic<bool> done{false};
    std::atomic<long> most{before};
    std::thread sampler([&] {
        while (!done) {
            most = std::max(most.load(), ResidentKb());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    int code = -1;
    const auto j = Run({"--count", "20", "--interval", "100"}, code);
    done = true;
    sampler.join();
    EXPECT_EQ(code, 0) << err_ << j;
    EXPECT_EQ(j["received"], 20) << j;
    EXPECT_EQ(j["corrupted"], 0) << j;
    if (kResidentMemoryMeans) {
        EXPECT_LT(most - before, 128 * 1024) << "kB more while the noise came";
    }
}

INSTANTIATE_TEST_SUITE_P(Side, NoisyPeer, ::testing::Values(0, 1), [](const auto& info) {
    return info.param == 0 ? std::string("sender") : std::string("receiver");
});

TEST_F(LinkTestCommand, BothWaysReportsEachDirectionAndTheCsvHasARowPerMessage) {
    Add(Fast(1));
    Add(Fast(2));
    const std::string csv = UniqueTempPath("link.csv");
    int code = -1;
    const auto j = Run({"--count", "4", "--both-ways", "--csv", csv}, code);
    EXPECT_EQ(code, 0) << err_;
    EXPECT_EQ(j["sent"], 8);
    ASSERT_EQ(j["directions"].size(), 2u);
    EXPECT_EQ(j["directions"][1]["from"], modules_[1]->PortPath());
    EXPECT_EQ(j["directions"][1]["received"], 4);
    std::ifstream in(csv);
    std::string line;
    int rows = 0;
    std::getline(in, line);
    EXPECT_EQ(line, "from,to,sequence,sent_at_ms,received_at_ms,latency_ms,state");
    while (std::getline(in, line)) {
        ++rows;
        EXPECT_NE(line.find(",received"), std::string::npos) << line;
    }
    EXPECT_EQ(rows, 8);
    std::remove(csv.c_str());
}

// Ctrl+C ends the run with the summary so far.
TEST_F(LinkTestCommand, AnInterruptedRunPrintsWhatItCounted) {
    Add(Fast(1));
    Add(Fast(2));
    ToolProcess tool({"link-test", "--port", modules_[0]->PortPath(), "--port",
                      modules_[1]->PortPath(), "--count", "1000", "--json"});
    ASSERT_TRUE(tool.Spawned());
    ASSERT_TRUE(WaitUntil([&] { return modules_[1]->AirPacketsHeard() >= 5; }));
    EXPECT_EQ(tool.Stop(SIGINT), 128 + SIGINT);
    const auto j = nlohmann::json::parse(tool.Output());
    EXPECT_GE(j["sent"].get<int>(), 5) << j;
    ExpectBalanced(j);
    EXPECT_NE(j["error"].get<std::string>().find("stopped after"), std::string::npos) << j;
}

// pair and link-test check every value before they open a port: a bad one anywhere on the
// line leaves both modules without a byte.
TEST_F(LinkTestCommand, EveryValueIsCheckedBeforeAnyPortIsOpened) {
    const std::string a = Add(Fast(1));
    const std::string b = Add(Fast(2));
    const std::string ledger = UniqueTempPath("ledger.jsonl");
    std::ofstream(ledger) << "{}\n";
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    for (const Case& c : std::vector<Case>{
             {{"pair", a, "bad#x"}, "bad#x: neither a ledger record"},
             {{"pair", a, ledger + "#x"}, "N its line number from 1"},
             {{"pair", a, b, ledger + "#1:during"}, ":before or :after"},
             {{"pair", a, b, "--port", a}, "either as arguments or each with --port"},
             {{"pair", "--port", a}, "needs two or more sources"},
             {{"link-test", a, b, "--interval", "nonsense"}, "--interval"},
             {{"link-test", "--port", a, "--port", b, "--interval", "0"}, "--interval"},
             {{"link-test", a, b, "--region", "nowhere"}, "--region"},
             {{"link-test", a}, "takes two ports"},
             {{"link-test", a, b, "--port", a}, "either as arguments or each with --port"},
         }) {
        const CliResult r = RunTool(c.args);
        EXPECT_EQ(r.code, kExitUsage) << c.args.back() << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_EQ(modules_[0]->ReceivedCount(), 0u);
    EXPECT_EQ(modules_[1]->ReceivedCount(), 0u);
    std::remove(ledger.c_str());
}

// Both commands take their ports both ways: as arguments and each with --port.
TEST_F(LinkTestCommand, PortsAreTakenAsArgumentsOrEachWithPort) {
    const std::string a = Add(Fast(1));
    const std::string b = Add(Fast(2));
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"pair", "--port", a, "--port", b},
             {"pair", a, b},
             {"link-test", a, b, "--count", "3", "--region", "EU868"},
             {"link-test", "--port", a, "--port", b, "--count", "3"},
         }) {
        const CliResult r = RunTool(args);
        EXPECT_EQ(r.code, kExitOk) << args.front() << "\n" << r.out << r.err;
    }
}

// Two simulated modules without a shared air hear nothing; the failure says why.
TEST(LinkTestWithoutAir, SaysTheModulesShareNoAir) {
    sim::SimulatedModule a(Fast(1));
    sim::SimulatedModule b(Fast(2));
    ASSERT_TRUE(a.Start() && b.Start());
    const CliResult r = RunTool({"link-test", a.PortPath(), b.PortPath(), "--count", "2",
                                 "--interval", "20", "--timeout", "0.3"});
    EXPECT_EQ(r.code, kExitDevice);
    EXPECT_NE(r.err.find("nothing arrived; both ports are simulated modules, which hear each "
                         "other only on a shared air: start each with tovra-rf simulate --air"),
              std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace tovra::cli
