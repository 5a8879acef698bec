/*
 * Checks the helpers that read a port's line setting from termios flags, map a module's codes to a
 * line setting, give the time one byte takes on the wire, and spoil a frame's checksum. Each test
 * builds its input in place and compares it with a fixed expected value, so the tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <random>
#include <string>

#include "protocol/frame.h"
#include "sim/line_setting.h"
#include "sim/module_replies.h"

namespace tovra::sim {
namespace {

// One termios input and the line setting it must read as, named for the trace.
struct TermiosCase {
    std::string name;
    speed_t speed;
    tcflag_t cflag;
    tcflag_t iflag;
    LineSetting expected;
};

// What a port set with these flags is taken for. The Linux pty clears PARENB, so INPCK
// and PARODD alone must still read as parity.
TEST(LineFromTermios, ReadsSpeedAndParity) {
    // The "non-standard speed" case reads as speed 0, and the mark or space case reads as no known
    // parity.
    const TermiosCase cases[] = {
        {"plain", B9600, 0, 0, {9600, Parity::None}},
        {"even", B19200, PARENB, INPCK, {19200, Parity::Even}},
        {"odd", B115200, PARENB | PARODD, INPCK, {115200, Parity::Odd}},
        {"even after pty", B9600, 0, INPCK, {9600, Parity::Even}},
        {"odd after pty", B9600, PARODD, 0, {9600, Parity::Odd}},
        {"mark or space", B9600, PARENB | CMSPAR, INPCK, {9600, std::nullopt}},
        {"non-standard speed", B300, 0, 0, {0, Parity::None}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The struct is zeroed and made raw first, so only the case's own flags decide the parity
        // that is read.
        termios t{};
        cfmakeraw(&t);
        cfsetospeed(&t, c.speed);
        cfsetispeed(&t, c.speed);
        t.c_cflag |= c.cflag;
        t.c_iflag |= c.iflag;
        EXPECT_EQ(LineFromTermios(t), c.expected);
    }
}

// The match is refused when the speed is 0 or the parity is unknown, even against a setting
// ModuleUart returns.
TEST(ModuleUart, MatchesOnlyADefinedSetting) {
    EXPECT_EQ(ModuleUart(0, 1), (LineSetting{115200, Parity::Odd}));
    EXPECT_EQ(ModuleUart(1, 2), (LineSetting{1200, Parity::Even}));
    EXPECT_TRUE(LineMatches({9600, Parity::None}, ModuleUart(4, 0)));
    EXPECT_FALSE(LineMatches({0, Parity::None}, ModuleUart(8, 0)));
    EXPECT_FALSE(LineMatches({9600, std::nullopt}, ModuleUart(4, 3)));
}

// 10 bits at 9600 baud is 10/9600 s, 1'041'666 ns after truncation; 11 bits at 1200 baud is
// 9'166'666 ns; speed 0 gives 0.
TEST(ByteTime, TenBitsOrElevenWithParity) {
    using std::chrono::nanoseconds;
    EXPECT_EQ(ByteTime({9600, Parity::None}), nanoseconds(1'041'666));
    EXPECT_EQ(ByteTime({1200, Parity::Odd}), nanoseconds(9'166'666));
    EXPECT_EQ(ByteTime({0, Parity::None}), nanoseconds(0));
}

// The wrong checksum must not be a byte that moves the frame's start or end.
TEST(CorruptChecksum, ChangesTheChecksumOnly) {
    // All 256 starting checksums are tried, including the values the new checksum must avoid.
    for (int checksum = 0; checksum < 256; ++checksum) {
        std::vector<std::uint8_t> frame = {
            0xAF, 0xAF, 0, 0, 0xAF, 0x80, 0x81, 0x02, 0, 0, static_cast<std::uint8_t>(checksum),
            0x0D, 0x0A};
        const auto before = frame;
        CorruptChecksum(frame);
        SCOPED_TRACE(checksum);
        EXPECT_NE(frame[10], checksum);
        EXPECT_NE(frame[10], 0xAF);
        EXPECT_NE(frame[10], 0x0A);
        // The spoiled byte is put back, so the whole-frame comparison proves no other byte
        // changed.
        frame[10] = before[10];
        EXPECT_EQ(frame, before);
    }
}

}  // namespace
}  // namespace tovra::sim
