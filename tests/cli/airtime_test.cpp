// airtime and regions from their flags: no module needed.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/commands/region_option.h"
#include "cli_runner.h"
#include "radio/regions.h"

namespace tovra::cli {
namespace {

// The whole JSON document is compared, so an added, renamed or missing key fails this test. With
// 128 chips at 125 kHz the symbol lasts 128 / 125000 s = 1.024 ms. A 10-byte payload takes 28
// symbols, plus 8 + 4.25 preamble symbols, so (12.25 + 28) x 1.024 = 41.216 ms. The 1 % duty cycle
// allows 36 s an hour, and 36000 / 41.216 = 873.4 is rounded down to 873.
TEST(Airtime, JsonHoldsTheDocumentedKeys) {
    const CliResult r =
        RunTool({"airtime", "--spreading-factor", "128", "--bandwidth", "125K", "--frequency",
                 "868.1", "--region", "EU868", "--payload", "10", "--json"});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    // Parsed values are compared, so key order and spacing do not matter, but numbers must match
    // exactly.
    EXPECT_EQ(nlohmann::json::parse(r.out), nlohmann::json::parse(R"({
        "port": null, "frequency_mhz": 868.1, "spreading_factor": 128, "bandwidth": "125K",
        "coding_rate": "4/5", "preamble_symbols": 8, "explicit_header": true, "crc": true,
        "low_data_rate_optimize": false, "symbol_ms": 1.024, "bit_rate_bps": 5468.75,
        "sensitivity_dbm": -124.53, "sensitivity_datasheet_dbm": -123.0,
        "payloads": [{"bytes": 10, "symbols": 28, "time_on_air_ms": 41.216,
                      "messages_per_hour": 873}],
        "region": {"name": "EU868", "band": {"low_mhz": 868.0, "high_mhz": 868.6},
                   "duty_cycle_percent": 1.0, "dwell_ms": null, "pause_ms": null,
                   "must_hop": false, "listen_before_talk": null,
                   "power_limit": {"dbm": 14.0, "kind": "ERP", "conducted_dbm": null},
                   "max_bandwidth_khz": null,
                   "source": "ERC/REC 70-03 Annex 1; EU 2006/771/EC"},
        "link_budget": null, "warnings": [], "error": null})"));
    EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST(Airtime, PacketOptionsGiveThePublishedValue) {
    // Semtech's calculator: SF12, 125 kHz, 4/7, 1 byte, optimisation on: 892.928 ms.
    const CliResult r =
        RunTool({"airtime", "--spreading-factor", "4096", "--bandwidth", "125k", "--coding-rate",
                 "4/7", "--low-data-rate", "On", "--payload", "1", "--json"});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["payloads"][0]["time_on_air_ms"], 892.928);
    EXPECT_EQ(j["coding_rate"], "4/7");
    // Without a region there is no duty cycle or transmission limit to divide by, so the per-hour
    // count is null rather than a number.
    EXPECT_EQ(j["region"], nullptr);
    EXPECT_EQ(j["payloads"][0]["messages_per_hour"], nullptr);

    // No CRC, an implicit header, a 6-symbol preamble and an empty payload give the fewest payload
    // symbols the formula allows: 8.
    const CliResult bare =
        RunTool({"airtime", "--spreading-factor", "128", "--bandwidth", "125K", "--no-crc",
                 "--implicit-header", "--preamble", "6", "--payload", "0", "--json"});
    ASSERT_EQ(bare.code, kExitOk) << bare.err;
    const nlohmann::json b = nlohmann::json::parse(bare.out);
    EXPECT_EQ(b["payloads"][0]["symbols"], 8);
    EXPECT_EQ(b["payloads"][0]["time_on_air_ms"], 18.688);  // (6 + 4.25 + 8) x 1.024 ms
    EXPECT_EQ(b["crc"], false);
    EXPECT_EQ(b["explicit_header"], false);
}

TEST(Airtime, TextShowsRowsTheRegionsLimitAndTheAssumptions) {
    // The region is given in lower case, which the region lookup accepts in any case. 2048 chips
    // at 125 kHz gives a 16.384 ms symbol, and 11 x 125000 / 2048 x 4/5 gives 537.11 bit/s. The
    // sub-band 869.40-869.65 MHz allows 10 %, so the column is headed for 10 %.
    const CliResult r = RunTool({"airtime", "--spreading-factor", "2048", "--bandwidth", "125K",
                                 "--frequency", "869.5", "--region", "eu868"});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    EXPECT_TRUE(Has(r.out, "Symbol time: 16.384 ms\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "Bit rate: 537.11 bit/s\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "PAYLOAD   SYMBOLS  TIME ON AIR  PER HOUR AT 10 %\n")) << r.out;
    // 360 s / 659.456 ms and / 1560.576 ms.
    EXPECT_TRUE(Has(r.out, "16 bytes       28   659.456 ms               545\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "64 bytes       83  1560.576 ms               230\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "EU868: 869.50 MHz is in the sub-band 869.40-869.65 MHz")) << r.out;
    EXPECT_TRUE(Has(r.out,
                    "Assumed (the module does not report them): coding rate 4/5, 8 "
                    "preamble symbols, explicit header, CRC on"))
        << r.out;
    EXPECT_TRUE(Has(r.out, "Power is not checked")) << r.out;
}

TEST(Airtime, BrokenRulesWarnOnStderrAndInJsonAndExitZero) {
    // 868.65 MHz falls outside every sub-band. The result is one warning, which is printed on
    // stderr with the tool's prefix and repeated in the JSON. The exit code stays zero, and both
    // the band and the per-hour count are null because no band applies.
    const CliResult r = RunTool({"airtime", "--spreading-factor", "2048", "--bandwidth", "125K",
                                 "--frequency", "868.65", "--region", "EU868", "--json"});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["warnings"].size(), 1u);
    const std::string warning = j["warnings"][0];
    EXPECT_TRUE(Has(warning, "EU868: 868.65 MHz lies in the gap between")) << warning;
    EXPECT_EQ(r.err, "tovra-rf: warning: " + warning + "\n");
    EXPECT_EQ(j["region"]["band"], nullptr);
    EXPECT_EQ(j["payloads"][0]["messages_per_hour"], nullptr);
}

// A band without a duty cycle still limits messages where one transmission may last only so
// long (US915 below 500 kHz: 400 ms): the per-hour column stays, and says when none fits.
TEST(Airtime, PerHourSaysWhenNoMessageFitsTheLongestTransmission) {
    // per_hour is 0 when even the first payload is longer than the 400 ms a transmission may last,
    // and null when there is no limit at all.
    struct Case {
        const char* chips;
        std::vector<std::string> lines;
        nlohmann::json per_hour;  // of the first payload
    };
    // At 4096 chips (SF12, 125 kHz), even an empty payload takes longer than 400 ms, so none fits.
    // At 128 chips every payload fits, and the band has no duty cycle, so the column says no
    // limit.
    for (const Case& c : std::vector<Case>{
             {"4096",
              {"PER HOUR\n", "  0: none fits\n",
               "0: none fits: the message lasts longer than the 400 ms one transmission may "
               "last here.\n"},
              0},
             {"128", {"PER HOUR\n", "  no limit\n"}, nullptr},
         }) {
        // The text run and the JSON run share these arguments, so both outputs describe the same
        // settings.
        const std::vector<std::string> args{"airtime", "--spreading-factor", c.chips, "--bandwidth",
                                            "125K",    "--frequency",        "915",   "--region",
                                            "US915"};
        const CliResult text = RunTool(args);
        ASSERT_EQ(text.code, kExitOk) << text.err;
        for (const std::string& line : c.lines) {
            EXPECT_TRUE(Has(text.out, line)) << c.chips << ": " << line << "\n" << text.out;
        }
        std::vector<std::string> json_args = args;
        json_args.push_back("--json");
        const CliResult json = RunTool(json_args);
        ASSERT_EQ(json.code, kExitOk) << json.err;
        EXPECT_EQ(nlohmann::json::parse(json.out)["payloads"][0]["messages_per_hour"], c.per_hour)
            << c.chips;
    }
}

TEST(Airtime, SettingsFromAProfileWithFlagsOnTop) {
    const std::string path = UniqueTempPath("airtime_profile.json");
    // The profile gives SF12 at 125 kHz on 915 MHz. The flags below replace the spreading factor
    // and the bandwidth, while the frequency still comes from the profile.
    std::ofstream(path) << R"({"frequency_mhz": 915.0, "spreading_factor": 4096,
                               "bandwidth": "125K", "power": 7})";
    const CliResult r = RunTool({"airtime", "--profile", path, "--spreading-factor", "128",
                                 "--bandwidth", "500K", "--region", "US915", "--json"});
    // The file is removed before any assertion, so a failing ASSERT cannot leave it behind in the
    // temp directory.
    std::remove(path.c_str());
    ASSERT_EQ(r.code, kExitOk) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["spreading_factor"], 128);
    EXPECT_EQ(j["bandwidth"], "500K");
    EXPECT_EQ(j["frequency_mhz"], 915.0);
    // At 500 kHz, US915 lets a system stay on one channel, so there is no hopping or dwell
    // warning.
    EXPECT_EQ(j["warnings"], nlohmann::json::array()) << "500 kHz may stay on one channel";
    EXPECT_EQ(j["region"]["dwell_ms"], nullptr);
}

struct BadAirtime {
    const char* name;
    std::vector<std::string> args;
    const char* message;
    // Names each case in gtest's output by its name instead of a byte dump of the struct.
    friend void PrintTo(const BadAirtime& c, std::ostream* os) { *os << c.name; }
};

class AirtimeUsage : public ::testing::TestWithParam<BadAirtime> {};

// A usage error must exit with kExitUsage, write nothing to stdout, and name its reason on stderr.
// The message is matched as a substring, so wording around it may change.
TEST_P(AirtimeUsage, ExitsTwoWithTheReasonAndPrintsNothing) {
    std::vector<std::string> args{"airtime"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const CliResult r = RunTool(args);
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_TRUE(Has(r.err, GetParam().message)) << r.err;
}

// A valid base of SF7 at 125 kHz, so that each case fails only on the one flag it adds.
const std::vector<std::string> kSf7{"--spreading-factor", "128", "--bandwidth", "125K"};

std::vector<std::string> Sf7With(std::vector<std::string> more) {
    // The base flags go in front, so the bad flag is always the last one parsed.
    more.insert(more.begin(), kSf7.begin(), kSf7.end());
    return more;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AirtimeUsage,
    ::testing::Values(
        BadAirtime{"no_settings", {}, "needs the spreading factor and the bandwidth"},
        BadAirtime{"no_bandwidth", {"--spreading-factor", "128"}, "needs the spreading factor"},
        BadAirtime{"coding_rate", Sf7With({"--coding-rate", "4/9"}), "--coding-rate: must be"},
        BadAirtime{"payload", Sf7With({"--payload", "256"}), "--payload: must be"},
        BadAirtime{"preamble", Sf7With({"--preamble", "5"}), "--preamble: must be"},
        BadAirtime{"low_data_rate", Sf7With({"--low-data-rate", "yes"}), "auto, on or off"},
        BadAirtime{"frequency", Sf7With({"--frequency", "100"}), "--frequency: must be"},
        BadAirtime{"power", Sf7With({"--tx-power-dbm", "41"}),
                   "--tx-power-dbm: must be a number from -20 to 40 (got \"41\")"},
        BadAirtime{"three_gains",
                   Sf7With({"--tx-power-dbm", "14", "--antenna-gain-dbi", "1", "--antenna-gain-dbi",
                            "2", "--antenna-gain-dbi", "3"}),
                   "--antenna-gain-dbi: give it once for both ends or twice"},
        BadAirtime{"one_height", Sf7With({"--tx-power-dbm", "14", "--height-m", "30"}),
                   "--height-m: must be two heights in metres"},
        BadAirtime{"gain_alone", Sf7With({"--antenna-gain-dbi", "3"}),
                   "--antenna-gain-dbi: goes with --tx-power-dbm"},
        BadAirtime{"region", Sf7With({"--region", "EU869"}),
                   "--region: unknown region \"EU869\"; known (in any case): EU868, EU433, "
                   "US915, AU915, AS923, CN470, CN779, IN865, KR920, RU864, JP920"}),
    [](const auto& info) { return std::string(info.param.name); });

// The text table must keep every line within 80 columns, and the JSON must list every region in
// the table's order.
TEST(Regions, ListsEveryRegionAndItsRulesInEightyColumns) {
    const CliResult text = RunTool({"regions"});
    ASSERT_EQ(text.code, kExitOk) << text.err;
    EXPECT_TRUE(Has(text.out, "EU868   863.00-865.00 MHz  0.1 %  -             14 dBm ERP   -\n"))
        << text.out;
    EXPECT_TRUE(Has(text.out,
                    "JP920   920.50-922.30 MHz  -      4 s/50 ms     16 dBm EIRP  -80 dBm, 5 ms\n"
                    "        922.30-923.50 MHz  -      400 ms/50 ms  16 dBm EIRP  -80 dBm, 5 ms\n"))
        << text.out;
    EXPECT_TRUE(Has(text.out, "reserved for alarms")) << text.out;
    EXPECT_TRUE(Has(text.out, "closed 698-787 MHz to new devices")) << text.out;
    std::size_t start = 0;
    // The loop steps from newline to newline. The output must end in a newline: if it does not,
    // find returns npos for the last line and the width check fails.
    while (start < text.out.size()) {
        const std::size_t end = text.out.find('\n', start);
        EXPECT_LE(end - start, 80u) << text.out.substr(start, end - start);
        start = end + 1;
    }

    const CliResult json = RunTool({"regions", "--json"});
    ASSERT_EQ(json.code, kExitOk) << json.err;
    const nlohmann::json j = nlohmann::json::parse(json.out);
    // The JSON has one entry per region. The indices below rely on the table's order: 0 is EU868,
    // 2 is US915, 4 is AS923 and 10 is JP920.
    ASSERT_EQ(j.size(), radio::Regions().size());
    EXPECT_EQ(j[0]["name"], "EU868");
    EXPECT_EQ(j[0]["bands"].size(), 6u);
    // Band index 4 of EU868 is the 869.40-869.65 MHz sub-band, the one with a 10 % duty cycle.
    EXPECT_EQ(j[0]["bands"][4], nlohmann::json::parse(R"({
        "low_mhz": 869.4, "high_mhz": 869.65, "duty_cycle_percent": 10.0,
        "max_transmission_ms": null, "pause_ms": null, "listen_before_talk": null,
        "power_limit": {"dbm": 27.0, "kind": "ERP", "conducted_dbm": null},
        "max_bandwidth_khz": null,
        "source": "ERC/REC 70-03 Annex 1; EN 300 220-2 Table B.1"})"));
    EXPECT_EQ(j[2]["dwell_ms"], 400) << "US915: the dwell time when hopping";
    EXPECT_EQ(j[2]["hopping"]["min_fixed_channel_khz"], 500);
    EXPECT_EQ(j[4]["dwell_condition"], "where the country requires it");
    EXPECT_EQ(j[10]["dwell_ms"], nullptr) << "JP920's sub-bands differ";
    EXPECT_EQ(j[10]["bands"][1]["listen_before_talk"],
              nlohmann::json::parse(R"({"threshold_dbm": -80.0, "sensing_ms": 5.0})"));
}

// The link budget of SF12 at 125 kHz, 14 dBm and 3 dBi at both ends, antennas at 30 and
// 1.5 m (radio/link_budget_test.cpp works the figures out by hand).
TEST(Airtime, LinkBudgetInTextAndJson) {
    const std::vector<std::string> args{
        "airtime", "--spreading-factor", "4096",  "--bandwidth", "125K",  "--frequency",
        "868.1",   "--region",           "EU868", "--payload",   "20",    "--tx-power-dbm",
        "14",      "--antenna-gain-dbi", "3",     "--height-m",  "30,1.5"};
    const CliResult text = RunTool(args);
    ASSERT_EQ(text.code, kExitOk) << text.err;
    EXPECT_TRUE(Has(text.out, "Sensitivity: -137 dBm (Semtech's SX1276 datasheet: -136 dBm)\n"))
        << text.out;
    // The largest path loss is 14 dBm of power plus 3 dBi at each end plus the 137.03 dB of
    // sensitivity, with no cable loss: 157.03 dB. The 10 dB margin is reported alongside it.
    EXPECT_TRUE(Has(text.out, "  Largest path loss 157 dB:")) << text.out;
    EXPECT_TRUE(Has(text.out, "618 km in free space")) << text.out;
    EXPECT_TRUE(Has(text.out, "urban 3.96 km, suburban 7.53 km, open 25.2 km\n")) << text.out;
    // The open-area range lies outside the distance range the Okumura-Hata model covers, so it is
    // flagged in both the text and the JSON hata_outside list.
    EXPECT_TRUE(Has(text.out, "25.2 km is above 1-20 km")) << text.out;
    // 14 dBm + 3 dBi is 14.85 dBm ERP, over the sub-band's 25 mW.
    EXPECT_TRUE(Has(text.err,
                    "radiate 14.9 dBm ERP (17 dBm EIRP), 0.9 dB more than the 14 dBm "
                    "ERP the sub-band 868.00-868.60 MHz allows"))
        << text.err;

    std::vector<std::string> json_args = args;
    json_args.push_back("--json");
    const CliResult json = RunTool(json_args);
    ASSERT_EQ(json.code, kExitOk) << json.err;
    const nlohmann::json j = nlohmann::json::parse(json.out);
    EXPECT_EQ(j["sensitivity_dbm"], -137.03);
    EXPECT_EQ(j["sensitivity_datasheet_dbm"], -136.0);
    EXPECT_EQ(j["link_budget"], nlohmann::json::parse(R"({
        "tx_power_dbm": 14.0, "antenna_gain_dbi": [3.0, 3.0], "cable_loss_db": 0.0,
        "eirp_dbm": 17.0, "erp_dbm": 14.85, "max_path_loss_db": 157.03, "margin_db": 10.0,
        "heights_m": [30.0, 1.5],
        "range_km": {"free_space": 617.981, "urban": 3.955, "suburban": 7.53, "open": 25.24},
        "hata_outside": ["25.2 km is above 1-20 km"]})"));

    // Without a frequency there is no range; without heights no Okumura-Hata.
    const CliResult bare = RunTool({"airtime", "--spreading-factor", "4096", "--bandwidth", "125K",
                                    "--tx-power-dbm", "14", "--antenna-gain-dbi", "3",
                                    "--antenna-gain-dbi", "6", "--cable-loss-db", "1", "--json"});
    ASSERT_EQ(bare.code, kExitOk) << bare.err;
    const nlohmann::json b = nlohmann::json::parse(bare.out);
    EXPECT_EQ(b["link_budget"]["antenna_gain_dbi"], nlohmann::json::parse("[3.0, 6.0]"));
    EXPECT_EQ(b["link_budget"]["max_path_loss_db"], 158.03);  // 14 + 3 + 6 - 2 + 137.03
    EXPECT_EQ(b["link_budget"]["range_km"]["free_space"], nullptr);
    EXPECT_EQ(b["link_budget"]["range_km"]["urban"], nullptr);
}

// Each step changes the same change, so the order matters. The frequency is first moved into US915
// so that the later checks isolate the dwell warning.
TEST(ChangeWarnings, CheckWhatAProfileGives) {
    const radio::Region& us = *radio::FindRegion("US915");
    SettingsChange change;
    EXPECT_TRUE(ChangeWarnings(us, change).empty());
    change.frequency = 868.1;
    EXPECT_EQ(ChangeWarnings(us, change).size(), 1u) << "the frequency";
    change.frequency = 915.0;
    change.factor = 12;
    EXPECT_TRUE(ChangeWarnings(us, change).empty()) << "no bandwidth: no dwell check";
    change.bandwidth = 7;  // 125K: one channel, so it must hop
    ASSERT_EQ(ChangeWarnings(us, change).size(), 1u);
    EXPECT_TRUE(Has(ChangeWarnings(us, change)[0], "neither a frequency-hopping system"));
    change.bandwidth = 9;  // 500K: digital modulation, no dwell limit
    EXPECT_TRUE(ChangeWarnings(us, change).empty());
}

}  // namespace
}  // namespace tovra::cli
