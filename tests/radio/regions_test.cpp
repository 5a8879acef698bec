#include <gtest/gtest.h>

#include <string>

#include "radio/channel_rules.h"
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

TEST(Regions, BandsAscendWithoutOverlapEachWithASourceAndAPowerLimit) {
    for (const Region& r : Regions()) {
        ASSERT_FALSE(r.bands.empty()) << r.name;
        for (std::size_t i = 0; i < r.bands.size(); ++i) {
            EXPECT_LT(r.bands[i].low_khz, r.bands[i].high_khz) << r.name;
            EXPECT_FALSE(r.bands[i].source.empty()) << r.name;
            EXPECT_TRUE(r.bands[i].power.has_value()) << r.name;
            if (i > 0) {
                EXPECT_LE(r.bands[i - 1].high_khz, r.bands[i].low_khz) << r.name;
            }
        }
    }
}

// The rules per region and sub-band, each with the text it comes from (regulator first).
struct RuleRow {
    const char* region;
    std::uint32_t low_khz, high_khz;
    std::optional<unsigned> duty_permille, max_transmission_ms, pause_ms;
    std::optional<double> lbt_threshold_dbm;  // sensed 5 ms wherever there is one
    double power_dbm;
    PowerKind kind;
    const char* source;  // the start of the row's source
};

constexpr auto kErp = PowerKind::Erp;
constexpr auto kEirp = PowerKind::Eirp;
const std::optional<unsigned> kNone;
const std::optional<double> kNoLbt;

const RuleRow kRules[] = {
    // ERC/REC 70-03 Annex 1, EN 300 220-2 Table B.1: 25 mW ERP at 0.1 % and 1 %, 500 mW at 10 %.
    {"EU868", 863'000, 865'000, 1, kNone, kNone, kNoLbt, 14.0, kErp, "ERC/REC 70-03 Annex 1"},
    {"EU868", 865'000, 868'000, 10, kNone, kNone, kNoLbt, 14.0, kErp, "ERC/REC 70-03 Annex 1"},
    {"EU868", 868'000, 868'600, 10, kNone, kNone, kNoLbt, 14.0, kErp, "ERC/REC 70-03 Annex 1"},
    {"EU868", 868'700, 869'200, 1, kNone, kNone, kNoLbt, 14.0, kErp, "ERC/REC 70-03 Annex 1"},
    {"EU868", 869'400, 869'650, 100, kNone, kNone, kNoLbt, 27.0, kErp, "ERC/REC 70-03 Annex 1"},
    {"EU868", 869'700, 870'000, 10, kNone, kNone, kNoLbt, 14.0, kErp, "ERC/REC 70-03 Annex 1"},
    // 10 mW ERP at 10 %.
    {"EU433", 433'050, 434'790, 100, kNone, kNone, kNoLbt, 10.0, kErp, "ERC/REC 70-03 Annex 1"},
    // 47 CFR 15.247(b): 1 W conducted and 6 dBi; the hopping rule is the region's.
    {"US915", 902'000, 928'000, kNone, kNone, kNone, kNoLbt, 36.0, kEirp, "47 CFR 15.247"},
    // ACMA LIPD class licence: 1 W EIRP; LoRaWAN's 400 ms dwell time.
    {"AU915", 915'000, 928'000, kNone, 400, kNone, kNoLbt, 30.0, kEirp, "ACMA LIPD"},
    {"AS923", 915'000, 928'000, kNone, 400, kNone, kNoLbt, 16.0, kEirp, "LoRaWAN AS923"},
    // MIIT 2019 No. 52: 50 mW ERP for metering.
    {"CN470", 470'000, 510'000, kNone, kNone, kNone, kNoLbt, 17.0, kErp, "MIIT"},
    {"CN779", 779'000, 787'000, 10, kNone, kNone, kNoLbt, 10.0, kErp, "LoRaWAN CN779-787"},
    // GSR 168(E): 4 W ERP (and 1 W conducted, 200 kHz).
    {"IN865", 865'000, 868'000, kNone, kNone, kNone, kNoLbt, 36.0, kErp, "India GSR 853(E)"},
    // Korea: LBT at -65 dBm, 4 s, 50 ms pause; LoRaWAN's 10 and 14 dBm EIRP.
    {"KR920", 920'800, 922'000, kNone, 4000, 50, -65.0, 10.0, kEirp, "Korean notice"},
    {"KR920", 922'000, 923'400, kNone, 4000, 50, -65.0, 14.0, kEirp, "Korean notice"},
    {"RU864", 864'000, 870'000, 10, kNone, kNone, kNoLbt, 16.0, kEirp, "LoRaWAN RU864-870"},
    // ARIB STD-T108: carrier sense at -80 dBm, 4 s on channels 24-32, 0.4 s on 33-38, 50 ms.
    {"JP920", 920'500, 922'300, kNone, 4000, 50, -80.0, 16.0, kEirp, "ARIB STD-T108"},
    {"JP920", 922'300, 923'500, kNone, 400, 50, -80.0, 16.0, kEirp, "ARIB STD-T108"},
};

TEST(Regions, HoldTheRulesAsTheSourcesWriteThem) {
    std::size_t rows = 0;
    for (const Region& r : Regions()) {
        rows += r.bands.size();
    }
    ASSERT_EQ(rows, std::size(kRules));
    for (const RuleRow& row : kRules) {
        SCOPED_TRACE(std::string(row.region) + " " + std::to_string(row.low_khz));
        const Region& region = Named(row.region);
        const SubBand* band = nullptr;
        for (const SubBand& b : region.bands) {
            if (b.low_khz == row.low_khz) {
                band = &b;
            }
        }
        ASSERT_NE(band, nullptr);
        EXPECT_EQ(band->high_khz, row.high_khz);
        EXPECT_EQ(band->duty_permille, row.duty_permille);
        EXPECT_EQ(band->max_transmission_ms, row.max_transmission_ms);
        EXPECT_EQ(band->pause_ms, row.pause_ms);
        ASSERT_EQ(band->listen_before_talk.has_value(), row.lbt_threshold_dbm.has_value());
        if (row.lbt_threshold_dbm) {
            EXPECT_EQ(band->listen_before_talk->threshold_dbm, *row.lbt_threshold_dbm);
            EXPECT_EQ(band->listen_before_talk->sensing_ms, 5.0);
        }
        EXPECT_EQ(band->power->dbm, row.power_dbm);
        EXPECT_EQ(band->power->kind, row.kind);
        EXPECT_EQ(band->source.rfind(row.source, 0), 0u) << band->source;
    }
    // The rules that are the region's rather than a band's.
    const HoppingRule* fcc = Named("US915").hopping;
    ASSERT_NE(fcc, nullptr);
    EXPECT_EQ(fcc->min_fixed_khz, 500u);  // 15.247(a)(2): 6 dB bandwidth of 500 kHz
    EXPECT_EQ(fcc->dwell_ms, 400u);       // 15.247(a)(1)(i): 0.4 s
    EXPECT_EQ(fcc->narrow_channels, 50u);
    EXPECT_EQ(fcc->narrow_window_s, 20u);
    EXPECT_EQ(fcc->wide_channels, 25u);
    EXPECT_EQ(fcc->wide_window_s, 10u);
    EXPECT_NEAR(fcc->low_power_eirp_dbm, -1.25, 0.01);  // 15.249(a): 50 mV/m at 3 m = 0.75 mW
    EXPECT_EQ(Named("US915").bands.front().power->conducted_dbm, 30.0);
    EXPECT_EQ(Named("IN865").bands.front().max_bandwidth_khz, 200u);
    EXPECT_FALSE(Named("CN779").closed.empty());
    EXPECT_FALSE(Named("EU868").gap_use.empty());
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
        LocateCase{"JP920", 920.40, K::Outside, 0}, LocateCase{"JP920", 923.00, K::InBand, 922.3}));

TEST(Covered, TouchingBandsCountAsOneAndGapsBreakThem) {
    const Region& eu = Named("EU868");
    EXPECT_TRUE(Covered(eu, 867.9375, 868.0625));   // across 868.0 MHz
    EXPECT_FALSE(Covered(eu, 869.5875, 869.7125));  // into the gap above 869.65 MHz
    EXPECT_FALSE(Covered(eu, 868.30, 868.80));      // over the gap 868.6-868.7 MHz
    EXPECT_FALSE(Covered(eu, 862.90, 863.10));
}

// A whole signal: centre +- bandwidth / 2.
struct FitCase {
    const char* name;
    const char* region;
    double mhz;
    double bandwidth_hz;
    ChannelFit::Kind kind;
    std::vector<double> band_lows;  // the bands named, by their low edges
    friend void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }
};

class FitTable : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitTable, FindsTheSubBandsTheSignalOccupies) {
    const FitCase& c = GetParam();
    const ChannelFit fit = FitChannel(Named(c.region), c.mhz, c.bandwidth_hz);
    EXPECT_EQ(fit.kind, c.kind);
    EXPECT_EQ(fit.Fits(), c.kind == ChannelFit::Kind::Inside);
    std::vector<double> lows;
    for (const SubBand* b : fit.bands) {
        lows.push_back(LowMHz(*b));
    }
    EXPECT_EQ(lows, c.band_lows);
    EXPECT_DOUBLE_EQ(fit.high_mhz - fit.low_mhz, c.bandwidth_hz / 1e6);
}

using F = ChannelFit::Kind;
INSTANTIATE_TEST_SUITE_P(
    Table, FitTable,
    ::testing::Values(FitCase{"inside", "EU868", 868.1, 125e3, F::Inside, {868.0}},
                      // 868.4875-868.6125 MHz: past 868.6 into the alarm band.
                      FitCase{"crosses_868_6", "EU868", 868.55, 125e3, F::CrossesEdge, {868.0}},
                      FitCase{"fits_to_the_edge", "EU868", 868.5375, 125e3, F::Inside, {868.0}},
                      // 869.275-869.775 MHz: wider than the whole 250 kHz sub-band.
                      FitCase{"wider_than_869_4", "EU868", 869.525, 500e3, F::CrossesEdge, {869.4}},
                      FitCase{"fills_869_4", "EU868", 869.525, 250e3, F::Inside, {869.4}},
                      // 867.875-868.125 MHz over two touching sub-bands: both count.
                      FitCase{"across_touching", "EU868", 868.0, 250e3, F::Inside, {865.0, 868.0}},
                      FitCase{"gap", "EU868", 868.65, 125e3, F::InGap, {868.0, 868.7}},
                      FitCase{"outside", "EU868", 870.5, 125e3, F::Outside, {}},
                      FitCase{"jp_across", "JP920", 922.3, 125e3, F::Inside, {920.5, 922.3}},
                      FitCase{"kr_low_edge", "KR920", 920.85, 125e3, F::CrossesEdge, {920.8}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChannelRules, TheStrictestLimitOfTheBandsHoldsAndUsNarrowChannelsMustHop) {
    // Across JP920's two sub-bands: 0.4 s, not 4 s.
    const ChannelRules jp = RulesFor(Named("JP920"), 922.3, 125e3);
    EXPECT_EQ(jp.limits.max_transmission_ms, 400u);
    EXPECT_EQ(jp.limits.pause_ms, 50u);
    EXPECT_EQ(TransmissionLimitMs(jp), 400u);
    EXPECT_FALSE(jp.must_hop);
    // Across KR920's: the lower power.
    const ChannelRules kr = RulesFor(Named("KR920"), 922.0, 125e3);
    EXPECT_EQ(kr.limits.power->dbm, 10.0);
    // An ERP limit is compared as EIRP: 14 dBm ERP is 16.15 dBm EIRP, looser than 16.
    const SubBand erp{0, 1, {}, {}, {}, {}, PowerLimit{14.0, PowerKind::Erp, {}}, {}, "a"};
    const SubBand eirp{1, 2, {}, {}, {}, {}, PowerLimit{16.0, PowerKind::Eirp, {}}, {}, "b"};
    EXPECT_EQ(StrictestOf({&erp, &eirp}).power->kind, PowerKind::Eirp);

    const ChannelRules us125 = RulesFor(Named("US915"), 915.0, 125e3);
    EXPECT_TRUE(us125.must_hop);
    EXPECT_EQ(TransmissionLimitMs(us125), 400u);
    const ChannelRules us500 = RulesFor(Named("US915"), 915.0, 500e3);
    EXPECT_FALSE(us500.must_hop);
    EXPECT_EQ(TransmissionLimitMs(us500), std::nullopt);

    // Anywhere in JP920: only what every sub-band sets, at its loosest.
    const ChannelLimits any = LoosestOf(Named("JP920").bands);
    EXPECT_EQ(any.max_transmission_ms, 4000u);
    EXPECT_EQ(LoosestOf(Named("EU868").bands).max_transmission_ms, std::nullopt);
    EXPECT_EQ(LoosestOf(Named("EU868").bands).duty_permille, 100u);
}

TEST(MessagesPerHour, RoundsDownAndCountsExactSharesWhole) {
    const Region& eu = Named("EU868");
    const SubBand& one_percent = *Locate(eu, 868.1).band;
    EXPECT_EQ(MessagesPerHour(one_percent, 46.336), 776u);  // 36 s / 46.336 ms = 776.9
    SubBand tenth;                                          // 0.1 %: 3.6 s an hour
    tenth.duty_permille = 1;
    EXPECT_EQ(MessagesPerHour(tenth, 36.0), 100u);
    EXPECT_EQ(MessagesPerHour(tenth, 3600.001), 0u);
    EXPECT_EQ(MessagesPerHour(Named("US915").bands.front(), 46.336), std::nullopt);
}

// A sender's planned traffic against the duty cycle: the hour's allowance at once for a run
// shorter than an hour, the share of every interval beyond it.
TEST(TrafficWarning, SaysWhenASenderOutrunsTheDutyCycleAndWhatKeepsIt) {
    const Region& eu = Named("EU868");
    RadioPlan plan;
    plan.frequency_mhz = 868.1;  // 1 %: 36 s an hour
    plan.modulation = Modulation{9, 125000.0};
    // 300 messages of 185.3 ms: 55.6 s on the air in about a minute.
    const auto over = TrafficWarning(eu, plan, {300, 185.344, 222.0});
    ASSERT_TRUE(over.has_value());
    for (const char* part : {"EU868: 300 messages of 185.3 ms keep a sender on the air 55.6 s",
                             "868.00-868.60 MHz allows 36 s an hour (duty cycle 1 %)",
                             "send 194 or fewer, or one every 18535 ms or less often."}) {
        EXPECT_NE(over->find(part), std::string::npos) << *over;
    }
    // The hour's allowance used at once is allowed; so is a long run at its share.
    EXPECT_EQ(TrafficWarning(eu, plan, {194, 185.344, 222.0}), std::nullopt);
    EXPECT_EQ(TrafficWarning(eu, plan, {1000, 185.344, 18535.0}), std::nullopt);
    // Beyond the hour the share of each interval counts: 1000 messages over 5.1 hours at
    // 185.3 ms each every 18.5 s keep 1 %; every 10 s do not.
    EXPECT_TRUE(TrafficWarning(eu, plan, {1000, 185.344, 10000.0}).has_value());
    // 869.525 MHz allows 10 %; US915 has no duty cycle; no frequency, nothing to say.
    plan.frequency_mhz = 869.525;
    EXPECT_EQ(TrafficWarning(eu, plan, {300, 185.344, 222.0}), std::nullopt);
    RadioPlan us = plan;
    us.frequency_mhz = 915.0;
    EXPECT_EQ(TrafficWarning(Named("US915"), us, {300, 185.344, 222.0}), std::nullopt);
    plan.frequency_mhz.reset();
    EXPECT_EQ(TrafficWarning(eu, plan, {300, 185.344, 222.0}), std::nullopt);
}

struct WarningCase {
    const char* name;
    const char* region;
    std::optional<double> mhz;
    std::optional<Modulation> modulation;
    std::vector<unsigned> payloads;
    std::vector<std::string> expected;  // one text part per warning; none: no warning
    std::optional<LinkEnds> power = std::nullopt;
    friend void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }
};

class WarningTable : public ::testing::TestWithParam<WarningCase> {};

TEST_P(WarningTable, WarnsWhereTheRulesAreBroken) {
    const WarningCase& c = GetParam();
    RadioPlan plan;
    plan.frequency_mhz = c.mhz;
    plan.modulation = c.modulation;
    plan.payloads = c.payloads;
    plan.power = c.power;
    const std::vector<std::string> warnings = RegionWarnings(Named(c.region), plan);
    ASSERT_EQ(warnings.size(), c.expected.size()) << ::testing::PrintToString(warnings);
    for (std::size_t i = 0; i < warnings.size(); ++i) {
        EXPECT_NE(warnings[i].find(c.expected[i]), std::string::npos) << warnings[i];
        EXPECT_EQ(warnings[i].rfind(std::string(c.region) + ": ", 0), 0u) << warnings[i];
    }
}

constexpr Modulation k125{7, 125000.0};
constexpr Modulation k500{7, 500000.0};
const std::vector<unsigned> kSixteen{16};

INSTANTIATE_TEST_SUITE_P(
    Table, WarningTable,
    ::testing::Values(
        WarningCase{"inside", "EU868", 868.1, k125, kSixteen, {}},
        WarningCase{"no_frequency_no_limit", "EU868", std::nullopt, k125, kSixteen, {}},
        WarningCase{"outside_sub_bands",
                    "EU868",
                    434.0,
                    k125,
                    kSixteen,
                    {"434.00 MHz is outside the region's sub-bands, which lie from 863.00 to "
                     "870.00 MHz"}},
        WarningCase{"outside_one_band",
                    "EU433",
                    868.1,
                    k125,
                    kSixteen,
                    {"868.10 MHz is outside the region's band 433.05-434.79 MHz; choose a "
                     "frequency inside it."}},
        WarningCase{"gap_reserved_for_alarms",
                    "EU868",
                    868.65,
                    k125,
                    kSixteen,
                    {"868.65 MHz lies in the gap between the sub-bands 868.00-868.60 MHz and "
                     "868.70-869.20 MHz, reserved for alarms (ERC/REC 70-03 Annex 7)"}},
        WarningCase{"crosses_868_6",
                    "EU868",
                    868.55,
                    k125,
                    kSixteen,
                    {"a 125 kHz wide signal at 868.55 MHz reaches from 868.4875 to 868.6125 MHz, "
                     "past the edge of the sub-band 868.00-868.60 MHz into 868.60-868.70 MHz, "
                     "reserved for alarms (ERC/REC 70-03 Annex 7); move the frequency at least "
                     "62.5 kHz inside it"}},
        WarningCase{"crosses_out_of_the_region",
                    "EU868",
                    869.95,
                    Modulation{7, 250000.0},
                    kSixteen,
                    {"past the edge of the sub-band 869.70-870.00 MHz, outside the region's "
                     "sub-bands"}},
        WarningCase{"too_wide_for_869_4",
                    "EU868",
                    869.525,
                    k500,
                    kSixteen,
                    {"a 500 kHz wide signal is wider than the sub-band 869.40-869.65 MHz (250 "
                     "kHz); use a narrower bandwidth"}},
        WarningCase{
            "edge_without_modulation_not_checked", "EU868", 869.65, std::nullopt, kSixteen, {}},
        WarningCase{"across_touching_bands", "EU868", 868.0, Modulation{7, 250000.0}, kSixteen, {}},
        // KR920: SF12 at 125 kHz, 200 bytes: (8 + 4.25 + 208) x 32.768 ms = 7217.152 ms > 4 s;
        // 100 bytes take 8 + 20 x 5 = 108 symbols, 3940.352 ms.
        WarningCase{"kr920_four_seconds",
                    "KR920",
                    922.1,
                    Modulation{12, 125000.0},
                    {200},
                    {"200 bytes (7217.152 ms) take longer on the air than the 4 s a transmission "
                     "may last at SF12 (4096 chips) and 125 kHz; at these settings at most 100 "
                     "bytes fit"}},
        // JP920 at 923.0 MHz: channels 33-38, 0.4 s. SF10: 64 bytes take 698.368 ms; 24 fit.
        WarningCase{"jp920_0_4_seconds",
                    "JP920",
                    923.0,
                    Modulation{10, 125000.0},
                    {64},
                    {"64 bytes (698.368 ms) take longer on the air than the 400 ms a "
                     "transmission may last at SF10 (1024 chips) and 125 kHz; at these settings "
                     "at most 24 bytes fit"}},
        WarningCase{
            "jp920_4_seconds_below_922_3", "JP920", 921.0, Modulation{10, 125000.0}, {64}, {}},
        WarningCase{"us915_one_channel_at_125k_must_hop",
                    "US915",
                    915.0,
                    Modulation{10, 125000.0},
                    {16},
                    {"a module that stays on one channel at 125 kHz is neither a "
                     "frequency-hopping system nor digital modulation (47 CFR 15.247(a), "
                     "15.249(a)): on one channel the signal must be at least 500 kHz wide; at "
                     "125 kHz it must hop over at least 50 channels, at most 400 ms on each "
                     "within 20 s, or radiate no more than about -1.2 dBm EIRP"}},
        WarningCase{"us915_hopping_dwell",
                    "US915",
                    915.0,
                    Modulation{11, 250000.0},
                    {64},
                    {"at 250 kHz it must hop over at least 25 channels, at most 400 ms on each "
                     "within 10 s"}},
        // SF10 at 500 kHz: 200 bytes take 461.312 ms, more than 400 ms, and that is allowed.
        WarningCase{"us915_500k_no_dwell", "US915", 915.0, Modulation{10, 500000.0}, {200}, {}},
        WarningCase{"us915_low_power_needs_no_hopping",
                    "US915",
                    915.0,
                    k125,
                    kSixteen,
                    {},
                    LinkEnds{-3.0, 1.5, 1.5, 0.0}},
        WarningCase{"us915_over_a_watt",
                    "US915",
                    915.0,
                    k500,
                    kSixteen,
                    {"33 dBm at the antenna port is more than the 30 dBm conducted the band "
                     "902.00-928.00 MHz allows"},
                    LinkEnds{33.0, 0.0, 0.0, 0.0}},
        WarningCase{"au915_dwell",
                    "AU915",
                    std::nullopt,
                    Modulation{12, 125000.0},
                    {0},
                    {"not even an empty message fits"}},
        WarningCase{"as923_where_required",
                    "AS923",
                    923.2,
                    Modulation{12, 125000.0},
                    {1},
                    {"1 byte (827.392 ms) takes longer on the air than the 400 ms a transmission "
                     "may last (where the country requires it)"}},
        WarningCase{"eu_erp_over_25_mw",
                    "EU868",
                    868.1,
                    k125,
                    kSixteen,
                    {"14 dBm at the antenna port with 5 dBi of antenna gain and 1 dB of cable "
                     "loss radiate 15.9 dBm ERP (18 dBm EIRP), 1.9 dB more than the 14 dBm ERP "
                     "the sub-band 868.00-868.60 MHz allows"},
                    LinkEnds{14.0, 5.0, 5.0, 1.0}},
        // 14 dBm and a dipole: 14 dBm ERP, the 25 mW allowed.
        WarningCase{
            "eu_erp_at_25_mw", "EU868", 868.1, k125, kSixteen, {}, LinkEnds{14.0, 2.15, 2.15, 0.0}},
        WarningCase{"in865_200_khz",
                    "IN865",
                    866.0,
                    Modulation{7, 250000.0},
                    kSixteen,
                    {"a 250 kHz wide signal is wider than the 200 kHz the band allows a signal"}},
        WarningCase{"cn779_closed",
                    "CN779",
                    780.0,
                    k125,
                    kSixteen,
                    {"closed 698-787 MHz to new devices; a new device needs another band."}},
        WarningCase{"outside_and_hop",
                    "US915",
                    434.0,
                    Modulation{12, 62500.0},
                    {16},
                    {"outside the region's band"}}),
    [](const auto& info) { return std::string(info.param.name); });

RadioPlan Plan(std::optional<double> mhz, std::optional<Modulation> m = std::nullopt) {
    RadioPlan plan;
    plan.frequency_mhz = mhz;
    plan.modulation = m;
    return plan;
}

TEST(RegionLimitText, NamesTheBandAndItsLimits) {
    EXPECT_EQ(RegionLimitText(Named("EU868"), Plan(868.1)),
              "EU868: 868.10 MHz is in the sub-band 868.00-868.60 MHz: duty cycle 1 % (36 s on "
              "the air per hour) and at most 14 dBm ERP");
    EXPECT_EQ(RegionLimitText(Named("EU868"), Plan(869.525), ','),
              "EU868: 869,525 MHz is in the sub-band 869,40-869,65 MHz: duty cycle 10 % (360 s "
              "on the air per hour) and at most 27 dBm ERP");
    EXPECT_EQ(RegionLimitText(Named("EU868"), Plan(868.0, Modulation{7, 250000.0})),
              "EU868: a 250 kHz wide signal at 868.00 MHz occupies the sub-bands "
              "865.00-868.00 MHz and 868.00-868.60 MHz, the strictest limits of each: duty "
              "cycle 1 % (36 s on the air per hour) and at most 14 dBm ERP");
    EXPECT_EQ(RegionLimitText(Named("US915"), Plan(std::nullopt)),
              "US915: band 902.00-928.00 MHz: at most 36 dBm EIRP (30 dBm conducted); one "
              "channel needs a signal 500 kHz wide or wider, narrower ones hop (47 CFR "
              "15.247(a), 15.249(a))");
    EXPECT_EQ(RegionLimitText(Named("US915"), Plan(915.0, k500)),
              "US915: 915.00 MHz is in the band 902.00-928.00 MHz: at most 36 dBm EIRP (30 dBm "
              "conducted); a 500 kHz signal may stay on one channel, with no dwell limit");
    // Listen before talk is information, with its threshold and sensing time.
    EXPECT_EQ(RegionLimitText(Named("JP920"), Plan(921.0)),
              "JP920: 921.00 MHz is in the sub-band 920.50-922.30 MHz: at most 4 s per "
              "transmission and a 50 ms pause after it, listen before talk (sense 5 ms, send "
              "only below -80 dBm) and at most 16 dBm EIRP");
    EXPECT_EQ(RegionLimitText(Named("KR920"), Plan(922.1)),
              "KR920: 922.10 MHz is in the sub-band 922.00-923.40 MHz: at most 4 s per "
              "transmission and a 50 ms pause after it, listen before talk (sense 5 ms, send "
              "only below -65 dBm) and at most 14 dBm EIRP");
    EXPECT_EQ(RegionLimitText(Named("EU868"), Plan(std::nullopt)),
              "EU868: 6 sub-bands from 863.00 to 870.00 MHz with limits of their own; give the "
              "frequency for its sub-band's limit");
    EXPECT_EQ(RegionLimitText(Named("EU868"), Plan(868.65)),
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
    EXPECT_EQ(DbText(-137.03, "dBm"), "-137 dBm");
    EXPECT_EQ(DbText(-124.53, "dBm", ','), "-124,5 dBm");
    EXPECT_EQ(DbText(-0.04, "dB"), "0 dB");
    EXPECT_EQ(DurationText(400), "400 ms");
    EXPECT_EQ(DurationText(4000), "4 s");
}

}  // namespace
}  // namespace tovra::radio
