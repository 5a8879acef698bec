#include <gtest/gtest.h>

#include <string>

#include "radio/region_check.h"
#include "radio/regions.h"

namespace tovra::radio {
namespace {

const Region& Named(const char* name) {
    const Region* r = FindRegion(name);
    EXPECT_NE(r, nullptr) << name;
    return *r;
}

TEST(FindRegion, MatchesNamesWithoutRegardToCase) {
    EXPECT_EQ(FindRegion("eu868"), FindRegion("EU868"));
    EXPECT_EQ(FindRegion("Us915")->name, "US915");
    EXPECT_EQ(FindRegion("EU 868"), nullptr);
    EXPECT_EQ(FindRegion("EU86"), nullptr);
    EXPECT_EQ(FindRegion(""), nullptr);
    EXPECT_EQ(RegionNames(),
              "EU868, EU433, US915, AU915, AS923, CN470, CN779, IN865, KR920, RU864, JP920");
}

TEST(Regions, BandsAscendWithoutOverlap) {
    for (const Region& r : Regions()) {
        ASSERT_FALSE(r.bands.empty()) << r.name;
        for (std::size_t i = 0; i < r.bands.size(); ++i) {
            EXPECT_LT(r.bands[i].low_khz, r.bands[i].high_khz) << r.name;
            if (i > 0) {
                EXPECT_LE(r.bands[i - 1].high_khz, r.bands[i].low_khz) << r.name;
            }
        }
    }
}

struct LocateCase {
    const char* region;
    double mhz;
    Placement::Kind kind;
    double band_low;  // InBand: the band's low edge; InGap: the lower neighbour's high edge
    friend void PrintTo(const LocateCase& c, std::ostream* os) { *os << c.region << " " << c.mhz; }
};

class LocateTable : public ::testing::TestWithParam<LocateCase> {};

TEST_P(LocateTable, PlacesTheFrequency) {
    const LocateCase& c = GetParam();
    const Placement p = Locate(Named(c.region), c.mhz);
    ASSERT_EQ(p.kind, c.kind) << c.mhz;
    if (c.kind == Placement::Kind::InBand) {
        EXPECT_DOUBLE_EQ(LowMHz(*p.band), c.band_low);
    } else if (c.kind == Placement::Kind::InGap) {
        EXPECT_DOUBLE_EQ(HighMHz(*p.below), c.band_low);
        EXPECT_EQ(p.below + 1, p.above);
    }
}

using K = Placement::Kind;
INSTANTIATE_TEST_SUITE_P(
    Eu868AndOthers, LocateTable,
    ::testing::Values(
        LocateCase{"EU868", 862.99, K::Outside, 0}, LocateCase{"EU868", 863.00, K::InBand, 863.0},
        LocateCase{"EU868", 868.00, K::InBand, 865.0},  // where two touch: the first
        LocateCase{"EU868", 868.10, K::InBand, 868.0},
        LocateCase{"EU868", 868.5999999, K::InBand, 868.0},  // read back a hair low
        LocateCase{"EU868", 868.60, K::InBand, 868.0}, LocateCase{"EU868", 868.65, K::InGap, 868.6},
        LocateCase{"EU868", 869.30, K::InGap, 869.2},
        LocateCase{"EU868", 869.525, K::InBand, 869.4},
        LocateCase{"EU868", 869.68, K::InGap, 869.65},
        LocateCase{"EU868", 870.00, K::InBand, 869.7}, LocateCase{"EU868", 870.01, K::Outside, 0},
        LocateCase{"EU868", 434.00, K::Outside, 0}, LocateCase{"EU433", 434.00, K::InBand, 433.05},
        LocateCase{"EU433", 433.00, K::Outside, 0}, LocateCase{"US915", 915.00, K::InBand, 902.0},
        LocateCase{"JP920", 920.40, K::Outside, 0}));

TEST(Covered, TouchingBandsCountAsOneAndGapsBreakThem) {
    const Region& eu = Named("EU868");
    EXPECT_TRUE(Covered(eu, 867.9375, 868.0625));   // across 868.0 MHz
    EXPECT_FALSE(Covered(eu, 869.5875, 869.7125));  // into the gap above 869.65 MHz
    EXPECT_FALSE(Covered(eu, 868.30, 868.80));      // over the gap 868.6-868.7 MHz
    EXPECT_FALSE(Covered(eu, 862.90, 863.10));
}

TEST(MessagesPerHour, RoundsDownAndCountsExactSharesWhole) {
    const Region& eu = Named("EU868");
    const SubBand& one_percent = *Locate(eu, 868.1).band;
    EXPECT_EQ(MessagesPerHour(one_percent, 46.336), 776u);  // 36 s / 46.336 ms = 776.9
    const SubBand tenth{0, 1, 1};                           // 0.1 %: 3.6 s an hour
    EXPECT_EQ(MessagesPerHour(tenth, 36.0), 100u);
    EXPECT_EQ(MessagesPerHour(tenth, 3600.001), 0u);
    EXPECT_EQ(MessagesPerHour(Named("US915").bands.front(), 46.336), std::nullopt);
}

struct WarningCase {
    const char* name;
    const char* region;
    std::optional<double> mhz;
    std::optional<Modulation> modulation;
    std::vector<unsigned> payloads;
    std::vector<std::string> expected;  // one text part per warning; none: no warning
    friend void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }
};

class WarningTable : public ::testing::TestWithParam<WarningCase> {};

TEST_P(WarningTable, WarnsWhereTheRulesAreBroken) {
    const WarningCase& c = GetParam();
    RadioPlan plan;
    plan.frequency_mhz = c.mhz;
    plan.modulation = c.modulation;
    plan.payloads = c.payloads;
    const std::vector<std::string> warnings = RegionWarnings(Named(c.region), plan);
    ASSERT_EQ(warnings.size(), c.expected.size()) << ::testing::PrintToString(warnings);
    for (std::size_t i = 0; i < warnings.size(); ++i) {
        EXPECT_NE(warnings[i].find(c.expected[i]), std::string::npos) << warnings[i];
        EXPECT_EQ(warnings[i].rfind(std::string(c.region) + ": ", 0), 0u) << warnings[i];
    }
}

constexpr Modulation k125{7, 125000.0};
const std::vector<unsigned> kSixteen{16};

INSTANTIATE_TEST_SUITE_P(
    Table, WarningTable,
    ::testing::Values(
        WarningCase{"inside", "EU868", 868.1, k125, kSixteen, {}},
        WarningCase{"no_frequency_no_dwell", "EU868", std::nullopt, k125, kSixteen, {}},
        WarningCase{"outside_sub_bands",
                    "EU868",
                    434.0,
                    k125,
                    kSixteen,
                    {"434.00 MHz is outside the region's sub-bands, which lie from 863.00 to "
                     "870.00 MHz"}},
        WarningCase{"outside_one_band",
                    "US915",
                    868.1,
                    k125,
                    kSixteen,
                    {"868.10 MHz is outside the region's band 902.00-928.00 MHz; choose a "
                     "frequency inside it."}},
        WarningCase{"gap",
                    "EU868",
                    868.65,
                    k125,
                    kSixteen,
                    {"868.65 MHz lies in the gap between the sub-bands 868.00-868.60 MHz and "
                     "868.70-869.20 MHz"}},
        WarningCase{"edge",
                    "EU868",
                    869.65,
                    k125,
                    kSixteen,
                    {"a 125 kHz wide signal at 869.65 MHz reaches from 869.5875 to 869.7125 MHz, "
                     "past the edge of the sub-band 869.40-869.65 MHz; move the frequency at "
                     "least 62.5 kHz inside it"}},
        WarningCase{
            "edge_without_modulation_not_checked", "EU868", 869.65, std::nullopt, kSixteen, {}},
        WarningCase{"across_touching_bands", "EU868", 868.0, Modulation{7, 250000.0}, kSixteen, {}},
        WarningCase{"dwell_fits", "US915", 915.0, k125, {16, 64}, {}},
        WarningCase{"dwell_too_long",
                    "US915",
                    915.0,
                    Modulation{11, 125000.0},
                    {16, 64},
                    {"16 bytes (659.456 ms) and 64 bytes (1560.576 ms) take longer on the "
                     "air than the 400 ms dwell time per transmission at SF11 (2048 chips) and "
                     "125 kHz; at these settings only an empty message fits"}},
        WarningCase{"dwell_nothing_fits",
                    "AU915",
                    std::nullopt,
                    Modulation{12, 125000.0},
                    {0},
                    {"not even an empty message fits"}},
        WarningCase{"dwell_where_required",
                    "AS923",
                    923.2,
                    Modulation{12, 125000.0},
                    {1},
                    {"1 byte (827.392 ms) takes longer on the air than the 400 ms dwell time per "
                     "transmission (where the country requires it)"}},
        WarningCase{"outside_and_dwell",
                    "US915",
                    434.0,
                    Modulation{12, 62500.0},
                    {16},
                    {"outside the region's band", "dwell time"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegionLimitText, NamesTheBandAndItsLimit) {
    EXPECT_EQ(RegionLimitText(Named("EU868"), 868.1),
              "EU868: 868.10 MHz is in the sub-band 868.00-868.60 MHz: duty cycle 1 % (36 s on "
              "the air per hour)");
    EXPECT_EQ(RegionLimitText(Named("EU868"), 869.525, ','),
              "EU868: 869,525 MHz is in the sub-band 869,40-869,65 MHz: duty cycle 10 % (360 s "
              "on the air per hour)");
    EXPECT_EQ(RegionLimitText(Named("US915"), std::nullopt),
              "US915: band 902.00-928.00 MHz: at most 400 ms per transmission");
    EXPECT_EQ(RegionLimitText(Named("JP920"), 921.0),
              "JP920: 921.00 MHz is in the band 920.50-923.50 MHz: listen before talk");
    EXPECT_EQ(RegionLimitText(Named("CN470"), 470.3),
              "CN470: 470.30 MHz is in the band 470.00-510.00 MHz: no duty-cycle or dwell limit");
    EXPECT_EQ(RegionLimitText(Named("EU868"), std::nullopt),
              "EU868: 6 sub-bands from 863.00 to 870.00 MHz with limits of their own; give the "
              "frequency for its sub-band's limit");
    EXPECT_EQ(RegionLimitText(Named("EU868"), 868.65),
              "EU868: no sub-band holds 868.65 MHz (the region's sub-bands lie from 863.00 to "
              "870.00 MHz)");
}

TEST(Fixed, CutsTrailingZerosDownToTheMinimum) {
    EXPECT_EQ(Fixed(868.1, 4, 2), "868.10");
    EXPECT_EQ(Fixed(869.5875, 4, 2), "869.5875");
    EXPECT_EQ(Fixed(36.0, 1, 0), "36");
    EXPECT_EQ(Fixed(0.1, 1, 0, ','), "0,1");
    EXPECT_EQ(MsText(30.976), "30.976 ms");
    EXPECT_EQ(BandwidthText(62500.0), "62.5 kHz");
}

}  // namespace
}  // namespace tovra::radio
