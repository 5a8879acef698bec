#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

#include "protocol/frame.h"
#include "protocol/units.h"
#include "sim/simulated_module.h"
#include "slave_port.h"

namespace tovra::sim::test {
namespace {

// A settings block whose frequency register (D9 00 24) does not survive a decode and
// re-encode, so only a module that keeps the bytes it was given returns it unchanged.
const std::string kNewBlock = "07 02 D9 00 24 0C 01 09 12 34 56 05";

struct AnswerCase {
    std::string name;
    std::string request;
    std::string reply;
};
void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class AnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTest, RepliesBitExactKeepingTheHeader) {
    SimulatedModule module(InitialWindowSettings());
    ASSERT_TRUE(module.Start()) << module.LastError();
    SlavePort port(module.PortPath());
    ASSERT_TRUE(port.IsOpen());

    ASSERT_TRUE(port.Write(Hex(GetParam().request)));
    const auto reply = port.ReadReply();
    ASSERT_TRUE(reply.outcome);
    EXPECT_EQ(ToHex(reply.bytes), GetParam().reply);
    EXPECT_EQ(module.RequestsSeen(), 1u);
    EXPECT_TRUE(module.WaitForReplies(1, kArrival));
}

// Write All and version write answer with the stored values, so their replies repeat the
// request byte for byte.
INSTANTIATE_TEST_SUITE_P(
    Requests, AnswerTest,
    ::testing::Values(
        AnswerCase{"ReadAll",
                   "AF AF 00 00 AF 80 02 0C 00 00 00 00 00 00 00 00 00 00 00 00 9B 0D 0A",
                   "AF AF 00 00 AF 80 02 0C 04 00 6C 80 12 0B 00 07 00 00 00 07 B6 0D 0A"},
        AnswerCase{"ReadAllOwnHeader",
                   "AF AF 12 34 56 78 02 0C 00 00 00 00 00 00 00 00 00 00 00 00 80 0D 0A",
                   "AF AF 12 34 56 78 02 0C 04 00 6C 80 12 0B 00 07 00 00 00 07 9B 0D 0A"},
        AnswerCase{"WriteAll", "AF AF 00 00 AF 80 01 0C " + kNewBlock + " 57 0D 0A",
                   "AF AF 00 00 AF 80 01 0C " + kNewBlock + " 57 0D 0A"},
        AnswerCase{"WriteAllOwnHeader", "AF AF 12 34 56 78 01 0C " + kNewBlock + " 3C 0D 0A",
                   "AF AF 12 34 56 78 01 0C " + kNewBlock + " 3C 0D 0A"},
        AnswerCase{"VersionRead", "AF AF 00 00 AF 80 81 02 00 00 10 0D 0A",
                   "AF AF 00 00 AF 80 81 02 00 00 10 0D 0A"},
        AnswerCase{"VersionReadOwnHeader", "AF AF 12 34 56 78 81 02 00 00 F5 0D 0A",
                   "AF AF 12 34 56 78 81 02 00 00 F5 0D 0A"},
        AnswerCase{"VersionWrite", "AF AF 00 00 AF 80 80 02 01 00 10 0D 0A",
                   "AF AF 00 00 AF 80 80 02 01 00 10 0D 0A"},
        AnswerCase{"VersionWriteOwnHeader", "AF AF 12 34 56 78 80 02 01 00 F5 0D 0A",
                   "AF AF 12 34 56 78 80 02 01 00 F5 0D 0A"}),
    [](const auto& info) { return info.param.name; });

class ModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(module_.Start()) << module_.LastError();
        port_ = std::make_unique<SlavePort>(module_.PortPath());
        ASSERT_TRUE(port_->IsOpen());
    }

    SlavePort::Reply Ask(const Bytes& request) {
        EXPECT_TRUE(port_->Write(request));
        return port_->ReadReply();
    }
    static Bytes ReadAll() {
        const auto f = BuildReadAllFrame();
        return Bytes(f.begin(), f.end());
    }
    static Bytes VersionRead() {
        const auto f = BuildVersionReadFrame();
        return Bytes(f.begin(), f.end());
    }

    SimulatedModule module_{InitialWindowSettings()};
    std::unique_ptr<SlavePort> port_;
};

TEST_F(ModuleTest, ReadAfterWriteReturnsTheWrittenBlock) {
    const Bytes block = Hex(kNewBlock);
    ASSERT_TRUE(Ask(BuildFrame(kRequestHeader, Command::WriteAll, block)).outcome);

    const auto reply = Ask(ReadAll());
    ASSERT_EQ(reply.bytes.size(), kSettingsFrameSize);
    EXPECT_EQ(Bytes(reply.bytes.begin() + 8, reply.bytes.begin() + 20), block);
    const SettingsBlock stored = module_.SettingsBytes();
    EXPECT_EQ(Bytes(stored.begin(), stored.end()), block);
    EXPECT_EQ(module_.Settings().CustID_H, 0x12);
    EXPECT_EQ(module_.Settings().Power, 0x05);
}

TEST_F(ModuleTest, VersionWriteIsKeptForLaterReads) {
    const auto f = BuildVersionWriteFrame(1);
    ASSERT_TRUE(Ask(Bytes(f.begin(), f.end())).outcome);

    const auto reply = Ask(VersionRead());
    ASSERT_TRUE(reply.outcome);
    EXPECT_EQ(ToHex(reply.bytes), "AF AF 00 00 AF 80 81 02 01 00 11 0D 0A");
    EXPECT_EQ(module_.Settings().VersionCode, 1);
}

TEST_F(ModuleTest, SettingsSetFromOutsideAreWhatTheModuleReports) {
    ModuleSettings s = InitialWindowSettings();
    s.NetID = 0x42;
    s.McuBaudCode = 0;
    module_.SetSettings(s);

    const auto reply = Ask(ReadAll());
    ASSERT_TRUE(reply.outcome);
    EXPECT_EQ(reply.decoded.NetID, 0x42);
    EXPECT_EQ(reply.decoded.McuBaudCode, 0);
}

struct IgnoredCase {
    std::string name;
    std::string bytes;
};
void PrintTo(const IgnoredCase& c, std::ostream* os) {
    *os << c.name;
}

class IgnoredTest : public ModuleTest, public ::testing::WithParamInterface<IgnoredCase> {};

// Nothing that is not a good request gets an answer, and none of it keeps the module from
// answering the good request after it.
TEST_P(IgnoredTest, NoReplyAndTheNextRequestIsAnswered) {
    const Bytes garbage = Hex(GetParam().bytes);
    ASSERT_TRUE(port_->Write(garbage));
    ASSERT_TRUE(module_.WaitForReceived(garbage.size(), kArrival));
    EXPECT_TRUE(port_->Silent());
    EXPECT_EQ(module_.RequestsSeen(), 0u);

    const auto reply = Ask(ReadAll());
    ASSERT_TRUE(reply.outcome);
    EXPECT_EQ(*reply.outcome, tovra::testing::kSettings);
    EXPECT_EQ(module_.RequestsSeen(), 1u);
    EXPECT_EQ(module_.RepliesSent(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Garbage, IgnoredTest,
    ::testing::Values(
        IgnoredCase{"BadChecksum",
                    "AF AF 00 00 AF 80 02 0C 00 00 00 00 00 00 00 00 00 00 00 00 9C 0D 0A"},
        IgnoredCase{"UnknownCommand",
                    "AF AF 00 00 AF 80 03 0C 00 00 00 00 00 00 00 00 00 00 00 00 9C 0D 0A"},
        IgnoredCase{"ReadAllWithWrongLength", "AF AF 00 00 AF 80 02 02 00 00 91 0D 0A"},
        IgnoredCase{"VersionReadWithWrongLength",
                    "AF AF 00 00 AF 80 81 0C 00 00 00 00 00 00 00 00 00 00 00 00 1A 0D 0A"},
        IgnoredCase{"ExtraByteBeforeEnd", "AF AF 00 00 AF 80 81 02 00 00 10 55 0D 0A"},
        IgnoredCase{"CutOffFrame", "AF AF 00 00 AF 80 02 0C 00 00"},
        IgnoredCase{"LineNoise", "00 FF 0D 0A 55 AF 12 0D 0A 80 81"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ModuleTest, KeepsAnsweringWhileThePortIsOpenedAndClosedRepeatedly) {
    port_->Close();
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        SlavePort port(module_.PortPath());
        ASSERT_TRUE(port.IsOpen());
        ASSERT_TRUE(port.Write(ReadAll()));
        const auto reply = port.ReadReply();
        ASSERT_TRUE(reply.outcome);
        EXPECT_EQ(reply.outcome->kind, ReplyKind::Good);
    }
    // A port closed before its reply was read must not stop the module either, however
    // soon the next port opens; a few rounds, as the next open races the module's clean-up.
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE("unread reply " + std::to_string(i));
        const std::size_t seen = module_.RequestsSeen();
        {
            SlavePort port(module_.PortPath());
            ASSERT_TRUE(port.Write(ReadAll()));
        }
        ASSERT_TRUE(module_.WaitForRequests(seen + 1, kArrival));
        SlavePort port(module_.PortPath());
        ASSERT_TRUE(port.Write(VersionRead()));
        // The unread reply may still turn up if the port was reopened before the module
        // saw it closed; the version reply must come all the same.
        auto reply = port.ReadReply();
        if (reply.outcome && reply.outcome->content == ReplyContent::Settings) {
            reply = port.ReadReply();
        }
        ASSERT_TRUE(reply.outcome) << ToHex(reply.bytes) << " replies " << module_.RepliesSent()
                                   << " requests " << module_.RequestsSeen();
        EXPECT_EQ(reply.outcome->content, ReplyContent::Version);
    }
}

// How often the threads of this process have gone to sleep so far.
long VoluntarySwitches() {
    long total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        std::string key;
        while (status >> key) {
            if (key == "voluntary_ctxt_switches:") {
                long n = 0;
                status >> n;
                total += n;
            }
        }
    }
    return total;
}

// A port nobody holds reports a hang-up on every poll. The module sleeps until bytes come
// instead of looking again and again (255 closed ports kept a fifth of a core busy), and
// still answers the next tool that opens the port.
TEST_F(ModuleTest, SleepsWhileNobodyHoldsThePortAndWakesForTheNextRequest) {
    ASSERT_TRUE(Ask(ReadAll()).outcome);
    port_->Close();
    std::this_thread::sleep_for(100ms);  // the module sees the hang-up
    const long before = VoluntarySwitches();
    std::this_thread::sleep_for(1s);
    // This thread's own sleep is one, a sanitizer's background thread adds about ten; a
    // module ticking every 20 ms would add about 50.
    EXPECT_LT(VoluntarySwitches() - before, 20);

    SlavePort port(module_.PortPath());
    ASSERT_TRUE(port.Write(ReadAll()));
    const auto reply = port.ReadReply();
    ASSERT_TRUE(reply.outcome);
    EXPECT_EQ(reply.outcome->kind, ReplyKind::Good);
}

TEST_F(ModuleTest, RecordsEveryByteReceived) {
    const Bytes junk = Hex("01 02 03");
    ASSERT_TRUE(port_->Write(junk));
    ASSERT_TRUE(Ask(ReadAll()).outcome);
    Bytes expected = junk;
    const Bytes request = ReadAll();
    expected.insert(expected.end(), request.begin(), request.end());
    EXPECT_EQ(module_.Received(), expected);
}

// Accessors race with the worker while requests are answered; run under ThreadSanitizer.
TEST_F(ModuleTest, AccessorsAreSafeFromAnotherThreadDuringTraffic) {
    std::atomic<bool> done{false};
    std::thread other([&] {
        ModuleSettings s = InitialWindowSettings();
        while (!done) {
            module_.SetSettings(s);
            s.NetID = static_cast<std::uint8_t>(s.NetID + 1);
            module_.SetFaults({});
            (void)module_.Settings();
            (void)module_.Received();
            (void)module_.RepliesSent();
            (void)module_.PortPath();
        }
    });
    for (int i = 0; i < 20; ++i) {
        const auto reply = Ask(ReadAll());
        EXPECT_TRUE(reply.outcome);
    }
    done = true;
    other.join();
    EXPECT_EQ(module_.RequestsSeen(), 20u);
}

TEST(ModuleLifecycle, StopEndsAReplyInProgress) {
    Faults f;
    f.delay_ms = 60'000;
    SimulatedModule module(InitialWindowSettings(), f);
    ASSERT_TRUE(module.Start());
    SlavePort port(module.PortPath());
    const auto request = BuildReadAllFrame();
    ASSERT_TRUE(port.Write(Bytes(request.begin(), request.end())));
    ASSERT_TRUE(module.WaitForRequests(1, kArrival));

    const auto start = std::chrono::steady_clock::now();
    module.Stop();
    // Far below the 60 s delay: only checks that the wait was interrupted.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(module.RepliesSent(), 0u);
}

TEST(ModuleLifecycle, StartsAgainAfterStopAndRefusesADoubleStart) {
    SimulatedModule module(InitialWindowSettings());
    ASSERT_TRUE(module.Start());
    EXPECT_FALSE(module.Start());
    module.Stop();
    module.Stop();
    ASSERT_TRUE(module.Start());
    SlavePort port(module.PortPath());
    const auto request = BuildVersionReadFrame();
    ASSERT_TRUE(port.Write(Bytes(request.begin(), request.end())));
    EXPECT_TRUE(port.ReadReply().outcome);
}

}  // namespace
}  // namespace tovra::sim::test
