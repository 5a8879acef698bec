#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "protocol/frame.h"
#include "protocol/frequency.h"
#include "protocol/reply_receiver.h"
#include "protocol/units.h"

namespace tovra {
namespace {

template <typename Frame>
std::string Hex(const Frame& f) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (auto b : f) {
        if (!out.empty())
            out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

TEST(Frames, FixedRequestsByteForByte) {
    EXPECT_EQ(Hex(BuildReadAllFrame()),
              "AF AF 00 00 AF 80 02 0C 00 00 00 00 00 00 00 00 00 00 00 00 9B 0D 0A");
    EXPECT_EQ(Hex(BuildVersionWriteFrame(0)), "AF AF 00 00 AF 80 80 02 00 00 0F 0D 0A");
    EXPECT_EQ(Hex(BuildVersionWriteFrame(1)), "AF AF 00 00 AF 80 80 02 01 00 10 0D 0A");
    EXPECT_EQ(Hex(BuildVersionReadFrame()), "AF AF 00 00 AF 80 81 02 00 00 10 0D 0A");
}

TEST(Frames, WriteAllFromInitialWindowValues) {
    EXPECT_EQ(Hex(BuildWriteAllFrame(InitialWindowSettings())),
              "AF AF 00 00 AF 80 01 0C 04 00 6C 80 12 0B 00 07 00 00 00 07 B5 0D 0A");
}

TEST(Frames, WriteAllKeepsShapeAndRecomputesChecksumForAnyRecord) {
    ModuleSettings s;
    s.McuBaudCode = 0xFF;
    s.McuParity = 0xFF;
    s.RfFrequency = 1e9;  // register beyond 24 bits: upper bits are dropped
    s.RfMode = 0xFF;
    s.Power = 0xFF;
    s.VersionCode = 9;
    s.VersionReady = 1;
    const Frame23 f = BuildWriteAllFrame(s);
    EXPECT_EQ(f[6], 0x01);
    EXPECT_EQ(f[7], 0x0C);
    EXPECT_EQ(f[20], FrameChecksum(f.data(), 20));
    EXPECT_EQ(f[21], 0x0D);
    EXPECT_EQ(f[22], 0x0A);
}

TEST(Frames, ChecksumIsSumModulo256) {
    const std::uint8_t bytes[] = {0xFF, 0xFF, 0x03};
    EXPECT_EQ(FrameChecksum(bytes, 3), 0x01);
    EXPECT_EQ(FrameChecksum(bytes, 0), 0x00);
}

TEST(Frames, GenericFrameMatchesRequestBuilders) {
    const std::uint8_t zeros[12] = {};
    const auto generic = BuildFrame(kRequestHeader, Command::ReadAll, zeros);
    const Frame23 fixed = BuildReadAllFrame();
    EXPECT_EQ(generic, std::vector<std::uint8_t>(fixed.begin(), fixed.end()));
}

// Whether a receiver fed the frame reports it as one good frame of its full length.
bool ReceivedWhole(std::span<const std::uint8_t> frame) {
    ReplyReceiver rx;
    bool whole = false;
    for (const std::uint8_t b : frame) {
        if (const auto o = rx.OnByte(b)) {
            whole = o->kind == ReplyKind::Good && o->frame.size() == frame.size();
        }
    }
    return whole;
}

struct BreakCase {
    std::string name;
    void (*change)(ModuleSettings&);
    std::vector<FrameBreak> breaks;
};

// Test names in ctest output show the case, not its bytes.
void PrintTo(const BreakCase& c, std::ostream* os) {
    *os << c.name;
}

class FrameBreaks : public ::testing::TestWithParam<BreakCase> {};

TEST_P(FrameBreaks, AreFoundWhereAReceiverWouldCutTheFrame) {
    ModuleSettings s = InitialWindowSettings();
    GetParam().change(s);
    const Frame23 frame = BuildWriteAllFrame(s);
    const auto breaks = FindFrameBreaks(frame);
    EXPECT_EQ(breaks, GetParam().breaks);
    // What the module's receiver makes of the frame agrees.
    EXPECT_EQ(ReceivedWhole(frame), breaks.empty());
}

using Kind = FrameBreak::Kind;
INSTANTIATE_TEST_SUITE_P(
    Table, FrameBreaks,
    ::testing::Values(BreakCase{"initial_settings", [](ModuleSettings&) {}, {}},
                      BreakCase{"node_id_3338",
                                [](ModuleSettings& s) { s.CustID_H = 0x0D, s.CustID_L = 0x0A; },
                                {{Kind::EarlyEnd, 16}}},
                      BreakCase{"node_id_AFAF",
                                [](ModuleSettings& s) { s.CustID_H = 0xAF, s.CustID_L = 0xAF; },
                                {{Kind::Restart, 16}}},
                      BreakCase{"node_low_and_net_0D_0A",
                                [](ModuleSettings& s) { s.CustID_L = 0x0D, s.NetID = 0x0A; },
                                {{Kind::EarlyEnd, 17}}},
                      BreakCase{"node_low_and_net_AF_AF",
                                [](ModuleSettings& s) { s.CustID_L = 0xAF, s.NetID = 0xAF; },
                                {{Kind::Restart, 17}}},
                      BreakCase{"net_AE_is_fine",
                                [](ModuleSettings& s) { s.CustID_L = 0xAF, s.NetID = 0xAE; },
                                {}},
                      // Register AF AF 79.
                      BreakCase{"frequency_702_74",
                                [](ModuleSettings& s) { s.RfFrequency = 702.74; },
                                {{Kind::Restart, 10}}},
                      // Register ends in 0x0D; 1024 chips is factor 10 (0x0A) right after it.
                      BreakCase{"frequency_310_with_1024_chips",
                                [](ModuleSettings& s) { s.RfFrequency = 310.0, s.RfFactor = 10; },
                                {{Kind::EarlyEnd, 12}}},
                      BreakCase{"frequency_310_with_2048_chips",
                                [](ModuleSettings& s) { s.RfFrequency = 310.0; },
                                {}}),
    [](const ::testing::TestParamInfo<BreakCase>& info) { return info.param.name; });

TEST(FrameBreaks, NoneInTheFixedRequests) {
    EXPECT_TRUE(FindFrameBreaks(BuildReadAllFrame()).empty());
    EXPECT_TRUE(FindFrameBreaks(BuildVersionWriteFrame(0)).empty());
    EXPECT_TRUE(FindFrameBreaks(BuildVersionWriteFrame(1)).empty());
    EXPECT_TRUE(FindFrameBreaks(BuildVersionReadFrame()).empty());
}

TEST(FrameBreaks, EveryNodeIdAgreesWithTheReceiver) {
    // Net id 0x0A and 0xAF make the low byte's pairs with it show up too.
    for (const std::uint8_t net : {0x0A, 0xAF}) {
        for (unsigned id = 0; id <= 0xFFFF; ++id) {
            ModuleSettings s = InitialWindowSettings();
            s.CustID_H = static_cast<std::uint8_t>(id >> 8);
            s.CustID_L = static_cast<std::uint8_t>(id);
            s.NetID = net;
            const Frame23 frame = BuildWriteAllFrame(s);
            ASSERT_EQ(ReceivedWhole(frame), FindFrameBreaks(frame).empty())
                << "node id " << id << " net " << +net;
        }
    }
}

TEST(Units, ModuleBaudCodes) {
    // Position 7 (115200) is code 0 and code 0 selects position 7 again.
    EXPECT_EQ(McuBaudCodeFromPosition(7), 0);
    EXPECT_EQ(McuBaudCodeFromPosition(0), 1);
    EXPECT_EQ(McuBaudCodeFromPosition(-1), 0);
    EXPECT_EQ(PositionFromMcuBaudCode(0), 7);
    EXPECT_EQ(PositionFromMcuBaudCode(4), 3);
    EXPECT_EQ(PositionFromMcuBaudCode(8), std::nullopt);
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(PositionFromMcuBaudCode(McuBaudCodeFromPosition(p)), p);
    }
    EXPECT_EQ(BaudFromMcuBaudCode(0), 115200u);
    EXPECT_EQ(McuBaudCodeFromBaud(9600), 4);
    EXPECT_EQ(McuBaudCodeFromBaud(14400), std::nullopt);
}

TEST(Settings, BlockRoundTripKeepsVersionFields) {
    ModuleSettings in = InitialWindowSettings();
    in.CustID_H = 0x12;
    in.CustID_L = 0x34;
    const SettingsBlock block = EncodeSettingsBlock(in);
    ModuleSettings out;
    out.VersionCode = 1;
    out.VersionReady = 1;
    DecodeSettingsBlock(block.data(), out);
    EXPECT_EQ(out.VersionCode, 1);
    EXPECT_EQ(out.VersionReady, 1);
    out.VersionCode = 0;
    out.VersionReady = 0;
    // Writing and reading use different register steps, so the frequency comes back moved.
    EXPECT_EQ(out.RfFrequency, DecodeFrequency(0x6C, 0x80, 0x12));
    in.RfFrequency = out.RfFrequency;
    EXPECT_EQ(out, in);
}

}  // namespace
}  // namespace tovra
