#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

#include "protocol/frame.h"
#include "protocol/units.h"
#include "sim/simulated_module.h"
#include "slave_port.h"

namespace tovra::sim::test {
namespace {

using Clock = std::chrono::steady_clock;

Bytes ReadAll() {
    const auto f = BuildReadAllFrame();
    return Bytes(f.begin(), f.end());
}
Bytes VersionRead() {
    const auto f = BuildVersionReadFrame();
    return Bytes(f.begin(), f.end());
}
Bytes WriteAll(const ModuleSettings& s) {
    const auto f = BuildWriteAllFrame(s);
    return Bytes(f.begin(), f.end());
}

ModuleSettings WithUart(std::uint8_t baud_code, std::uint8_t parity) {
    ModuleSettings s = InitialWindowSettings();
    s.McuBaudCode = baud_code;
    s.McuParity = parity;
    return s;
}

// A module started with these faults and settings, and the tool's end of its line open at
// this speed and parity: the set-up of nearly every test here.
struct Rig {
    explicit Rig(const Faults& faults, const ModuleSettings& settings = InitialWindowSettings(),
                 unsigned baud = 9600, Parity parity = Parity::None)
        : module(settings, faults),
          started(module.Start()),
          port(module.PortPath(), baud, parity) {}

    SimulatedModule module;
    bool started;
    SlavePort port;
};

using tovra::testing::kAck;
using tovra::testing::kBad;
using tovra::testing::kSettings;
using tovra::testing::kVersion;
using tovra::testing::Verdict;

struct FaultCase {
    std::string name;
    Faults faults;
    Bytes request;
    std::optional<Verdict> outcome;  // nothing: no reply at all
    std::size_t reply_size = 0;      // bytes the tool reads, noise included
    int min_reads = 1;               // the reply came in at least this many pieces
    std::chrono::milliseconds min_wait{0};
};

// Test names in ctest output show the case, not its bytes.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

Faults Make(void (*set)(Faults&)) {
    Faults f;
    set(f);
    return f;
}

class FaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, ShowsOnTheLine) {
    const FaultCase& c = GetParam();
    Rig rig(c.faults);
    ASSERT_TRUE(rig.started) << rig.module.LastError();
    ASSERT_TRUE(rig.port.IsOpen());

    const auto start = Clock::now();
    ASSERT_TRUE(rig.port.Write(c.request));
    ASSERT_TRUE(rig.module.WaitForRequests(1, kArrival));
    if (!c.outcome) {
        EXPECT_TRUE(rig.port.Silent());
        EXPECT_EQ(rig.module.RepliesSent(), 0u);
        return;
    }
    const auto reply = rig.port.ReadReply();
    ASSERT_TRUE(reply.outcome);
    EXPECT_EQ(*reply.outcome, *c.outcome);
    EXPECT_EQ(reply.bytes.size(), c.reply_size) << ToHex(reply.bytes);
    EXPECT_GE(reply.reads, c.min_reads);
    EXPECT_GE(Clock::now() - start, c.min_wait);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultTest,
    ::testing::Values(
        FaultCase{"NoReply", Make([](Faults& f) { f.no_reply = true; }), ReadAll(), {}},
        FaultCase{"BadChecksumOnSettings", Make([](Faults& f) { f.bad_checksum = true; }),
                  ReadAll(), kBad, 23},
        FaultCase{"BadChecksumOnVersion", Make([](Faults& f) { f.bad_checksum = true; }),
                  VersionRead(), kBad, 13},
        FaultCase{"Delay", Make([](Faults& f) { f.delay_ms = 250; }), ReadAll(), kSettings, 23, 1,
                  std::chrono::milliseconds(250)},
        // 23 bytes 30 ms apart cannot all land in one read unless the reader sleeps 0.6 s.
        FaultCase{"SplitIntoBytes", Make([](Faults& f) { f.split_gap_ms = 30; }), ReadAll(),
                  kSettings, 23, 2},
        FaultCase{"NoiseBefore", Make([](Faults& f) { f.noise_bytes = 200; }), ReadAll(), kSettings,
                  223},
        FaultCase{"ShortSettingsReply", Make([](Faults& f) { f.short_reply = true; }), ReadAll(),
                  kAck, kFrameOverhead + kShortReplyLength},
        FaultCase{"ShortLeavesVersionRepliesWhole", Make([](Faults& f) { f.short_reply = true; }),
                  VersionRead(), kVersion, 13}),
    [](const auto& info) { return info.param.name; });

TEST(FaultDetails, ShortReplyIsTheBlockCutShort) {
    Faults f;
    f.short_reply = true;
    Rig rig(f);
    ASSERT_TRUE(rig.started) << rig.module.LastError();
    ASSERT_TRUE(rig.port.Write(ReadAll()));
    EXPECT_EQ(ToHex(rig.port.ReadReply().bytes),
              "AF AF 00 00 AF 80 02 06 04 00 6C 80 12 0B A2 0D 0A");
}

TEST(FaultDetails, ShortWriteAllReplyStillStoresTheBlock) {
    Faults f;
    f.short_reply = true;
    Rig rig(f);
    ASSERT_TRUE(rig.started) << rig.module.LastError();
    ModuleSettings s = InitialWindowSettings();
    s.NetID = 99;
    ASSERT_TRUE(rig.port.Write(WriteAll(s)));
    ASSERT_TRUE(rig.port.ReadReply().outcome);
    EXPECT_EQ(rig.module.Settings().NetID, 99);
}

TEST(FaultDetails, NoiseNeverHoldsASyncByte) {
    Faults f;
    f.noise_bytes = 2000;
    Rig rig(f);
    ASSERT_TRUE(rig.started) << rig.module.LastError();
    ASSERT_TRUE(rig.port.Write(ReadAll()));
    const auto reply = rig.port.ReadReply();
    ASSERT_EQ(reply.bytes.size(), 2000u + kSettingsFrameSize);
    EXPECT_EQ(std::count(reply.bytes.begin(), reply.bytes.begin() + 2000, 0xAF), 0);
}

struct TimedReply {
    SlavePort::Reply reply;
    double took_ms = 0;  // from the request's write to the reply's last byte
};

// One Read All against a fresh module with this UART and these faults.
TimedReply TimedReadAll(std::uint8_t baud_code, std::uint8_t parity, const Faults& f) {
    Rig rig(f, WithUart(baud_code, parity));
    EXPECT_TRUE(rig.started) << rig.module.LastError();
    const auto start = Clock::now();
    EXPECT_TRUE(rig.port.Write(ReadAll()));
    TimedReply timed{rig.port.ReadReply()};
    timed.took_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    EXPECT_TRUE(timed.reply.outcome);
    if (timed.reply.outcome) {
        EXPECT_EQ(timed.reply.outcome->kind, ReplyKind::Good);
    }
    return timed;
}

// Pacing holds every byte for its time at the module's UART, whatever the line is set to.
// Only a lower bound is checked; the measured time is printed.
TEST(FaultDetails, PacingTakesTheWireTimeOfTheModuleUart) {
    struct PaceCase {
        std::uint8_t baud_code;
        std::uint8_t parity;
        double wire_ms;  // 23 bytes at 10 or 11 bits
    };
    for (const PaceCase& c :
         {PaceCase{1, 1, 23 * 11 * 1000.0 / 1200}, PaceCase{2, 0, 23 * 10 * 1000.0 / 2400},
          PaceCase{0, 2, 23 * 11 * 1000.0 / 115200}}) {
        SCOPED_TRACE(c.baud_code);
        Faults f;
        f.pace = true;
        const double took = TimedReadAll(c.baud_code, c.parity, f).took_ms;
        EXPECT_GE(took, c.wire_ms * 0.95);
        std::printf("paced reply, baud code %u parity %u: %.2f ms on the wire, %.2f ms taken\n",
                    c.baud_code, c.parity, c.wire_ms, took);
    }
}

// Whole pacing hands the reply over in one piece, and not before request and reply would
// both have crossed the wire; byte pacing at the same speed trickles it in over many reads.
TEST(FaultDetails, WholePacingHandsTheReplyOverOnceItsLastByteIsIn) {
    constexpr double kWireMs = (23 + 23) * 10 * 1000.0 / 2400;  // Read All and its reply
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "whole" : "byte by byte");
        Faults f;
        f.pace_whole = whole;
        f.pace = !whole;
        const TimedReply timed = TimedReadAll(2, 0, f);
        if (whole) {
            EXPECT_EQ(timed.reply.reads, 1);
            EXPECT_GE(timed.took_ms, kWireMs * 0.95);
        } else {
            EXPECT_GT(timed.reply.reads, 1);
            EXPECT_GE(timed.took_ms, kWireMs / 2 * 0.95);  // the reply's half only
        }
    }
}

struct LineCase {
    std::string name;
    std::uint8_t baud_code;  // module UART
    std::uint8_t parity;
    unsigned line_baud;  // the tool's port
    Parity line_parity;
    bool answered;
};
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class MatchLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(MatchLineTest, AnswersOnlyAtTheModulesOwnSetting) {
    const LineCase& c = GetParam();
    Faults f;
    f.match_line = true;
    Rig rig(f, WithUart(c.baud_code, c.parity), c.line_baud, c.line_parity);
    ASSERT_TRUE(rig.started) << rig.module.LastError();
    ASSERT_TRUE(rig.port.IsOpen());

    ASSERT_TRUE(rig.port.Write(ReadAll()));
    if (c.answered) {
        EXPECT_TRUE(rig.port.ReadReply().outcome);
    } else {
        ASSERT_TRUE(rig.module.WaitForReceived(kSettingsFrameSize, kArrival));
        EXPECT_TRUE(rig.port.Silent());
        EXPECT_EQ(rig.module.RequestsSeen(), 0u);
        EXPECT_EQ(rig.module.Received().size(), kSettingsFrameSize);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Line, MatchLineTest,
    ::testing::Values(LineCase{"Same9600None", 4, 0, 9600, Parity::None, true},
                      LineCase{"Faster", 4, 0, 19200, Parity::None, false},
                      LineCase{"Slower", 4, 0, 4800, Parity::None, false},
                      LineCase{"EvenAgainstNone", 4, 0, 9600, Parity::Even, false},
                      LineCase{"OddAgainstNone", 4, 0, 9600, Parity::Odd, false},
                      LineCase{"Same19200Even", 5, 2, 19200, Parity::Even, true},
                      LineCase{"OddAgainstEven", 5, 2, 19200, Parity::Odd, false},
                      LineCase{"NoneAgainstEven", 5, 2, 19200, Parity::None, false},
                      LineCase{"Same115200Odd", 0, 1, 115200, Parity::Odd, true},
                      LineCase{"UndefinedModuleSpeed", 9, 0, 9600, Parity::None, false},
                      LineCase{"UndefinedModuleParity", 4, 3, 9600, Parity::None, false}),
    [](const auto& info) { return info.param.name; });

TEST(MatchLine, AnswersOnceThePortIsSetRight) {
    Faults f;
    f.match_line = true;
    Rig rig(f, InitialWindowSettings(), 38400, Parity::None);
    ASSERT_TRUE(rig.started) << rig.module.LastError();
    ASSERT_TRUE(rig.port.Write(ReadAll()));
    // Heard at the wrong speed before the line changes.
    ASSERT_TRUE(rig.module.WaitForReceived(kSettingsFrameSize, kArrival));
    EXPECT_TRUE(rig.port.Silent());

    ASSERT_TRUE(rig.port.SetLine(9600, Parity::None));
    ASSERT_TRUE(rig.port.Write(ReadAll()));
    EXPECT_TRUE(rig.port.ReadReply().outcome);
}

// A Write All that moves the module to another UART setting is answered at the old one;
// after that only the new one is understood.
TEST(MatchLine, NewUartSettingAppliesAfterTheReply) {
    Faults f;
    f.match_line = true;
    Rig rig(f, InitialWindowSettings(), 9600, Parity::None);
    ASSERT_TRUE(rig.started) << rig.module.LastError();

    ASSERT_TRUE(rig.port.Write(WriteAll(WithUart(5, 2))));
    const auto reply = rig.port.ReadReply();
    ASSERT_TRUE(reply.outcome);
    EXPECT_EQ(reply.decoded.McuBaudCode, 5);

    ASSERT_TRUE(rig.port.Write(ReadAll()));
    ASSERT_TRUE(rig.module.WaitForReceived(2 * kSettingsFrameSize, kArrival));
    EXPECT_TRUE(rig.port.Silent());

    ASSERT_TRUE(rig.port.SetLine(19200, Parity::Even));
    ASSERT_TRUE(rig.port.Write(ReadAll()));
    EXPECT_TRUE(rig.port.ReadReply().outcome);
}

// Paced at the old speed: 23 bytes at 1200 baud take over 190 ms, at 115200 2 ms.
TEST(MatchLine, ReplyToAUartChangeIsPacedAtTheOldSpeed) {
    Faults f;
    f.pace = true;
    Rig rig(f, WithUart(1, 0));
    ASSERT_TRUE(rig.started) << rig.module.LastError();
    const auto start = Clock::now();
    ASSERT_TRUE(rig.port.Write(WriteAll(WithUart(0, 0))));
    ASSERT_TRUE(rig.port.ReadReply().outcome);
    EXPECT_GE(Clock::now() - start, 180ms);
}

class LoseTest : public ::testing::Test {
  protected:
    static void ExpectAnswered(SlavePort& port, int times) {
        for (int i = 0; i < times; ++i) {
            ASSERT_TRUE(port.Write(ReadAll()));
            const auto reply = port.ReadReply();
            ASSERT_TRUE(reply.outcome) << "reply " << i;
        }
    }
};

TEST_F(LoseTest, PortIsLostAfterNRepliesAndRestartBringsANewOne) {
    Faults f;
    f.lose_after = 2;
    Rig rig(f);
    ASSERT_TRUE(rig.started) << rig.module.LastError();
    ExpectAnswered(rig.port, 2);
    EXPECT_TRUE(rig.port.WaitHangup());
    EXPECT_TRUE(rig.module.PortLost());

    ASSERT_TRUE(rig.module.Restart()) << rig.module.LastError();
    EXPECT_FALSE(rig.module.PortLost());
    SlavePort fresh(rig.module.PortPath());
    ASSERT_TRUE(fresh.IsOpen());
    // The count starts again on the new port.
    ExpectAnswered(fresh, 2);
    EXPECT_TRUE(fresh.WaitHangup());
    EXPECT_EQ(rig.module.RepliesSent(), 4u);
}

TEST_F(LoseTest, ZeroLosesThePortAtTheFirstRequest) {
    Faults f;
    f.lose_after = 0;
    Rig rig(f);
    ASSERT_TRUE(rig.started) << rig.module.LastError();
    ASSERT_TRUE(rig.port.Write(ReadAll()));
    const auto reply = rig.port.ReadReply();
    EXPECT_FALSE(reply.outcome);
    EXPECT_TRUE(rig.port.WaitHangup());
    EXPECT_EQ(rig.module.RepliesSent(), 0u);
}

TEST_F(LoseTest, TheLastReplyIsDeliveredEvenWhenReadLate) {
    Faults f;
    f.lose_after = 1;
    Rig rig(f);
    ASSERT_TRUE(rig.started) << rig.module.LastError();
    ASSERT_TRUE(rig.port.Write(ReadAll()));
    ASSERT_TRUE(rig.module.WaitForReplies(1, kArrival));
    // The module holds the port open until the tool has taken the reply.
    EXPECT_FALSE(rig.module.PortLost());
    EXPECT_TRUE(rig.port.ReadReply().outcome);
    EXPECT_TRUE(rig.port.WaitHangup());
}

}  // namespace
}  // namespace tovra::sim::test
