#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "protocol/module_settings.h"
#include "protocol/units.h"
#include "radio/airtime.h"
#include "radio/module_radio.h"

namespace tovra::radio {
namespace {

struct AirtimeCase {
    const char* name;
    Modulation m;
    PacketOptions o;
    unsigned bytes;
    double symbol_ms;
    unsigned payload_symbols;
    double time_on_air_ms;
    friend void PrintTo(const AirtimeCase& c, std::ostream* os) { *os << c.name; }
};

PacketOptions Options(unsigned cr, LowDataRate ldr, bool crc = true, bool explicit_header = true,
                      unsigned preamble = 8) {
    return PacketOptions{cr, preamble, explicit_header, crc, ldr};
}

class Airtime : public ::testing::TestWithParam<AirtimeCase> {};

TEST_P(Airtime, MatchesTheFormulaToTheMicrosecond) {
    const AirtimeCase& c = GetParam();
    const radio::Airtime a = ComputeAirtime(c.m, c.o, c.bytes);
    EXPECT_NEAR(a.symbol_ms, c.symbol_ms, 1e-9);
    EXPECT_EQ(a.payload_symbols, c.payload_symbols);
    EXPECT_NEAR(a.time_on_air_ms, c.time_on_air_ms, 0.001);
    EXPECT_EQ(TimeOnAir(c.m, c.o, c.bytes).count(), std::llround(c.time_on_air_ms * 1e6));
}

constexpr Modulation kSf7{7, 125000.0};
constexpr Modulation kSf12{12, 125000.0};

// The first five are Semtech's calculator as RadioLib's unit tests hold it; the rest follow
// the formula by hand.
INSTANTIATE_TEST_SUITE_P(
    Table, Airtime,
    ::testing::Values(
        AirtimeCase{"sf7_1_byte_published", kSf7, Options(5, LowDataRate::On), 1, 1.024, 18,
                    30.976},
        AirtimeCase{"sf7_10_bytes_published", kSf7, Options(5, LowDataRate::On), 10, 1.024, 33,
                    46.336},
        AirtimeCase{"sf7_50_bytes_published", kSf7, Options(5, LowDataRate::On), 50, 1.024, 113,
                    128.256},
        AirtimeCase{"sf7_255_bytes_published", kSf7, Options(5, LowDataRate::On), 255, 1.024, 523,
                    548.096},
        AirtimeCase{"sf12_cr47_1_byte_published", kSf12, Options(7, LowDataRate::On), 1, 32.768, 15,
                    892.928},
        // Auto turns the optimisation on at SF12 125 kHz (32.768 ms symbols): same result.
        AirtimeCase{"sf12_auto_is_on", kSf12, Options(7, LowDataRate::Auto), 1, 32.768, 15,
                    892.928},
        AirtimeCase{"payload_0", kSf7, Options(5, LowDataRate::Auto), 0, 1.024, 13, 25.856},
        // Implicit header and no CRC take 36 bits off: an empty packet is the 8 fixed symbols.
        AirtimeCase{"implicit_no_crc_0", kSf7, Options(5, LowDataRate::Auto, false, false), 0,
                    1.024, 8, 20.736},
        // Without the optimisation a block at SF7 holds 28 bits.
        AirtimeCase{"implicit_header_10", kSf7, Options(5, LowDataRate::Auto, true, false), 10,
                    1.024, 23, 36.096},
        AirtimeCase{"no_crc_10", kSf7, Options(5, LowDataRate::Auto, false, true), 10, 1.024, 23,
                    36.096},
        AirtimeCase{"crc_10", kSf7, Options(5, LowDataRate::Auto, true, true), 10, 1.024, 28,
                    41.216},
        AirtimeCase{"cr48_preamble_12", kSf7, Options(8, LowDataRate::Off, true, true, 12), 10,
                    1.024, 40, 57.6},
        // 62.5 kHz: SF9 (8.192 ms) stays below the 16 ms threshold, SF10 (16.384 ms) is past it.
        AirtimeCase{"sf9_62k5_auto_off", Modulation{9, 62500.0}, Options(5, LowDataRate::Auto), 16,
                    8.192, 28, 329.728},
        AirtimeCase{"sf10_62k5_auto_on", Modulation{10, 62500.0}, Options(5, LowDataRate::Auto), 16,
                    16.384, 33, 741.376},
        AirtimeCase{"sf10_62k5_forced_off", Modulation{10, 62500.0}, Options(5, LowDataRate::Off),
                    16, 16.384, 28, 659.456},
        AirtimeCase{"sf11_125k_16_bytes", Modulation{11, 125000.0}, Options(5, LowDataRate::Auto),
                    16, 16.384, 28, 659.456}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LowDataRateAuto, IsOnFromExactlySixteenMillisecondSymbols) {
    // 1024 chips at 64 kHz last exactly 16 ms.
    EXPECT_DOUBLE_EQ(SymbolTimeMs(Modulation{10, 64000.0}), 16.0);
    EXPECT_TRUE(LowDataRateOptimized(Modulation{10, 64000.0}, LowDataRate::Auto));
    EXPECT_FALSE(LowDataRateOptimized(Modulation{10, 64001.0}, LowDataRate::Auto));
    EXPECT_FALSE(LowDataRateOptimized(Modulation{12, 125000.0}, LowDataRate::Off));
    EXPECT_TRUE(LowDataRateOptimized(Modulation{7, 500000.0}, LowDataRate::On));
}

TEST(BitRate, IsSpreadingFactorTimesSymbolRateTimesCodingRate) {
    EXPECT_DOUBLE_EQ(BitRateBps(kSf7, PacketOptions{}), 5468.75);
    EXPECT_DOUBLE_EQ(BitRateBps(kSf12, PacketOptions{}), 292.96875);
    EXPECT_DOUBLE_EQ(BitRateBps(Modulation{9, 500000.0}, Options(8, LowDataRate::Auto)),
                     4394.53125);
}

TEST(LargestPayloadWithin, FindsTheLastSizeThatFitsOrNone) {
    // SF11 125 kHz: an empty packet takes 331.776 ms, one byte 413.696 ms.
    EXPECT_EQ(LargestPayloadWithin(Modulation{11, 125000.0}, PacketOptions{}, 400.0), 0u);
    // SF12 125 kHz: the preamble alone takes 401.408 ms.
    EXPECT_EQ(LargestPayloadWithin(kSf12, PacketOptions{}, 400.0), std::nullopt);
    EXPECT_EQ(LargestPayloadWithin(kSf7, PacketOptions{}, 10000.0), kMaxPayloadBytes);
    // A limit that equals a time on air takes that payload.
    EXPECT_EQ(LargestPayloadWithin(kSf7, Options(5, LowDataRate::On), 46.336), 10u);
}

TEST(Airtime, RefusesValuesTheFormulaDoesNotHoldFor) {
    EXPECT_THROW(ComputeAirtime(Modulation{5, 125000.0}, PacketOptions{}, 1),
                 std::invalid_argument);
    EXPECT_THROW(ComputeAirtime(Modulation{13, 125000.0}, PacketOptions{}, 1),
                 std::invalid_argument);
    EXPECT_THROW(ComputeAirtime(Modulation{7, 0.0}, PacketOptions{}, 1), std::invalid_argument);
    EXPECT_THROW(ComputeAirtime(kSf7, Options(4, LowDataRate::Auto), 1), std::invalid_argument);
    EXPECT_THROW(ComputeAirtime(kSf7, Options(9, LowDataRate::Auto), 1), std::invalid_argument);
}

TEST(ModuleRadio, MapsTheModuleCodesAndRefusesUnknownOnes) {
    ModuleSettings s = InitialWindowSettings();  // 2048 chips, 125K
    const auto m = ModulationOf(s);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->spreading_factor, 11u);
    EXPECT_EQ(m->bandwidth_hz, 125000.0);
    EXPECT_EQ(ModuleTimeOnAir(s, 16), std::chrono::microseconds(659456));
    EXPECT_EQ(ModulationOf(7, 6)->bandwidth_hz, 62500.0);
    EXPECT_EQ(ModulationOf(12, 9)->bandwidth_hz, 500000.0);
    EXPECT_FALSE(ModulationOf(6, 7));
    EXPECT_FALSE(ModulationOf(13, 7));
    EXPECT_FALSE(ModulationOf(7, 5));
    EXPECT_FALSE(ModulationOf(7, 10));
    s.RfBw = 0xFF;
    EXPECT_FALSE(ModuleTimeOnAir(s, 16));
}

}  // namespace
}  // namespace tovra::radio
