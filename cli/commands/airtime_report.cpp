#include "cli/commands/airtime_report.h"

#include <algorithm>
#include <cmath>

#include "cli/commands/json_output.h"
#include "cli/commands/region_option.h"
#include "cli/framework/text_table.h"
#include "protocol/units.h"
#include "radio/module_radio.h"
#include "radio/radio_figures.h"
#include "radio/region_check.h"
#include "radio/sensitivity.h"

namespace tovra::cli {

namespace {

using Json = nlohmann::ordered_json;

radio::Modulation ModulationOf(const AirtimePlan& plan) {
    return *radio::ModulationOf(plan.factor_code, plan.bandwidth_code);
}

radio::RadioPlan RadioPlanOf(const AirtimePlan& plan) {
    radio::RadioPlan p{plan.frequency_mhz, ModulationOf(plan), plan.options, plan.payloads, {}};
    if (plan.link) {
        p.power = plan.link->ends;
    }
    return p;
}

std::string BandwidthName(const AirtimePlan& plan) {
    return std::string(kBandwidthNames[plan.bandwidth_code - kFirstBandwidth]);
}

unsigned Chips(const AirtimePlan& plan) {
    return kChips[plan.factor_code - kFirstFactor];
}

std::string CodingRate(const radio::PacketOptions& o) {
    return "4/" + std::to_string(o.coding_rate);
}

// Times and rates to the nanosecond or nano-bit, so that sums of doubles print as the
// decimals they stand for (30.976, not 30.976000000000003).
double Clean(double x) {
    return std::round(x * 1e6) / 1e6;
}

// Levels to a hundredth of a dB, distances to the metre: planning figures.
double Hundredths(double x) {
    return std::round(x * 100.0) / 100.0;
}
double Metres(double km) {
    return std::round(km * 1000.0) / 1000.0;
}

// "3.96 km", "25.2 km", "618 km": three figures at most.
std::string KmText(double km) {
    return radio::Fixed(km, km < 10.0 ? 2 : km < 100.0 ? 1 : 0, 0) + " km";
}

double Sensitivity(const AirtimePlan& plan) {
    return radio::SensitivityDbm(ModulationOf(plan));
}

// What lies outside the model's fitted range for any of the three ranges, each phrase once.
std::vector<std::string> HataOutside(const radio::HataSite& site, const radio::HataRanges& r) {
    std::vector<std::string> all;
    for (const double km : {r.urban_km, r.suburban_km, r.open_km}) {
        for (std::string& o : radio::HataOutside(site, km)) {
            if (std::find(all.begin(), all.end(), o) == all.end()) {
                all.push_back(std::move(o));
            }
        }
    }
    return all;
}

radio::RangeQuestion RangeQuestionOf(const AirtimePlan& plan) {
    radio::RangeQuestion q;
    q.ends = plan.link->ends;
    q.sensitivity_dbm = Sensitivity(plan);
    q.margin_db = plan.link->margin_db;
    q.frequency_mhz = plan.frequency_mhz;
    q.heights_m = plan.link->heights_m;
    return q;
}

std::string SensitivityText(const radio::RadioFigures& f) {
    const double s = f.sensitivity_dbm;
    std::string text = "Sensitivity: " + radio::DbText(s, "dBm");
    const auto sheet = f.datasheet_sensitivity_dbm;
    if (sheet && radio::DbText(*sheet, "dBm") != radio::DbText(s, "dBm")) {
        text += " (Semtech's SX1276 datasheet: " + radio::DbText(*sheet, "dBm") + ")";
    }
    return text + "\n";
}

// The link budget's lines, after the table.
std::string LinkBudgetText(const AirtimePlan& plan) {
    const LinkQuestion& link = *plan.link;
    const radio::RangeQuestion q = RangeQuestionOf(plan);
    const radio::LinkRange r = radio::RangeOf(q);
    const radio::LinkEnds& e = link.ends;
    std::string text = "Link budget (planning figures: terrain, buildings and weather decide):\n";
    text += "  EIRP " + radio::DbText(radio::EirpDbm(e), "dBm") + " (ERP " +
            radio::DbText(radio::ErpDbm(e), "dBm") + "): " + radio::DbText(e.tx_power_dbm, "dBm") +
            " + " + radio::DbText(e.gain_here_dbi, "dBi") + " antenna - " +
            radio::DbText(e.cable_loss_db, "dB") + " cable\n";
    text += "  Largest path loss " + radio::DbText(r.max_path_loss_db, "dB") + ": EIRP + " +
            radio::DbText(e.gain_there_dbi, "dBi") + " antenna - " +
            radio::DbText(e.cable_loss_db, "dB") + " cable - sensitivity " +
            radio::DbText(q.sensitivity_dbm, "dBm") + "\n";
    if (!r.free_space_km) {
        text += "  Range: give --frequency for it.\n";
        return text;
    }
    text += "  Range with a " + radio::DbText(r.margin_db, "dB") +
            " fading margin: " + KmText(*r.free_space_km) +
            " in free space (line of sight, first Fresnel zone clear)\n";
    if (!r.hata) {
        text += "  --height-m A,B (the antennas' heights) gives Okumura-Hata's ranges over land.\n";
        return text;
    }
    const radio::HataSite site = *radio::HataSiteOf(q);
    text += "  Okumura-Hata, base antenna " + radio::Fixed(site.base_height_m, 1, 0) +
            " m, other " + radio::Fixed(site.mobile_height_m, 1, 0) + " m: urban " +
            KmText(r.hata->urban_km) + ", suburban " + KmText(r.hata->suburban_km) + ", open " +
            KmText(r.hata->open_km) + "\n";
    const std::vector<std::string> outside = HataOutside(site, *r.hata);
    if (!outside.empty()) {
        std::string list;
        for (const std::string& o : outside) {
            list += (list.empty() ? "" : "; ") + o;
        }
        text +=
            "  Outside what Okumura-Hata was fitted to (150-1500 MHz, base 30-200 m, other "
            "1-10 m, 1-20 km): " +
            list + ".\n";
    }
    return text;
}

nlohmann::ordered_json LinkBudgetJson(const AirtimePlan& plan) {
    using Json = nlohmann::ordered_json;
    if (!plan.link) {
        return nullptr;
    }
    const radio::RangeQuestion q = RangeQuestionOf(plan);
    const radio::LinkRange r = radio::RangeOf(q);
    const radio::LinkEnds& e = plan.link->ends;
    auto km = [](std::optional<double> v) { return v ? Json(Metres(*v)) : Json(nullptr); };
    Json hata_outside = Json::array();
    if (r.hata) {
        const radio::HataSite site = *radio::HataSiteOf(q);
        for (const std::string& o : HataOutside(site, *r.hata)) {
            hata_outside.push_back(o);
        }
    }
    return Json{{"tx_power_dbm", e.tx_power_dbm},
                {"antenna_gain_dbi", Json::array({e.gain_here_dbi, e.gain_there_dbi})},
                {"cable_loss_db", e.cable_loss_db},
                {"eirp_dbm", Hundredths(radio::EirpDbm(e))},
                {"erp_dbm", Hundredths(radio::ErpDbm(e))},
                {"max_path_loss_db", Hundredths(r.max_path_loss_db)},
                {"margin_db", r.margin_db},
                {"heights_m", q.heights_m ? Json::array({q.heights_m->first, q.heights_m->second})
                                          : Json(nullptr)},
                {"range_km",
                 {{"free_space", km(r.free_space_km)},
                  {"urban", km(r.hata ? std::optional(r.hata->urban_km) : std::nullopt)},
                  {"suburban", km(r.hata ? std::optional(r.hata->suburban_km) : std::nullopt)},
                  {"open", km(r.hata ? std::optional(r.hata->open_km) : std::nullopt)}}},
                {"hata_outside", hata_outside}};
}

const radio::SubBand* Band(const AirtimePlan& plan) {
    return plan.region != nullptr ? radio::ApplicableBand(*plan.region, plan.frequency_mhz)
                                  : nullptr;
}

std::string LowDataRateText(const AirtimePlan& plan, bool on) {
    if (plan.given.low_data_rate) {
        return std::string(on ? "on" : "off") + " (given)";
    }
    return on ? "on (a symbol lasts 16 ms or more)" : "off (a symbol lasts less than 16 ms)";
}

std::string PacketText(const AirtimePlan& plan) {
    const radio::PacketOptions& o = plan.options;
    std::vector<std::string> given;
    std::vector<std::string> assumed;
    auto add = [&](bool was_given, const std::string& text) {
        (was_given ? given : assumed).push_back(text);
    };
    add(plan.given.coding_rate, "coding rate " + CodingRate(o));
    add(plan.given.preamble, std::to_string(o.preamble_symbols) + " preamble symbols");
    add(plan.given.header, o.explicit_header ? "explicit header" : "implicit header");
    add(plan.given.crc, o.crc ? "CRC on" : "CRC off");
    if (plan.given.low_data_rate) {
        given.push_back("low-data-rate optimisation");
    }
    auto join = [](const std::vector<std::string>& parts) {
        std::string s;
        for (const std::string& p : parts) {
            s += (s.empty() ? "" : ", ") + p;
        }
        return s;
    };
    std::string text;
    if (!given.empty()) {
        text += "Given: " + join(given) + ".\n";
    }
    if (!assumed.empty()) {
        text += "Assumed (the module does not report them): " + join(assumed) + ".\n";
    }
    text +=
        "--coding-rate, --preamble, --implicit-header, --no-crc and --low-data-rate set them.\n";
    return text;
}

// The rules that hold for the channel: its band, the strictest limits over the whole signal.
Json RegionJson(const AirtimePlan& plan) {
    const radio::Region& region = *plan.region;
    radio::ChannelRules rules = radio::PlanRules(region, RadioPlanOf(plan));
    const radio::SubBand* band = Band(plan);
    if (band == nullptr) {
        rules.limits = {};  // no band applies: no band's limits either
    }
    const radio::ChannelLimits& l = rules.limits;
    const auto limit = radio::TransmissionLimitMs(rules);
    return {{"name", region.name},
            {"band", band != nullptr ? Json{{"low_mhz", radio::LowMHz(*band)},
                                            {"high_mhz", radio::HighMHz(*band)}}
                                     : Json(nullptr)},
            {"duty_cycle_percent", l.duty_permille ? Json(*l.duty_permille / 10.0) : Json(nullptr)},
            {"dwell_ms", limit ? Json(*limit) : Json(nullptr)},
            {"pause_ms", l.pause_ms ? Json(*l.pause_ms) : Json(nullptr)},
            {"must_hop", rules.must_hop},
            {"listen_before_talk", ListenBeforeTalkJson(l.listen_before_talk)},
            {"power_limit", PowerLimitJson(l.power)},
            {"max_bandwidth_khz", l.max_bandwidth_khz ? Json(*l.max_bandwidth_khz) : Json(nullptr)},
            {"source", band != nullptr ? Json(std::string(band->source)) : Json(nullptr)}};
}

}  // namespace

std::vector<std::string> AirtimeWarnings(const AirtimePlan& plan) {
    if (plan.region == nullptr) {
        return {};
    }
    return radio::RegionWarnings(*plan.region, RadioPlanOf(plan));
}

std::string AirtimeText(const AirtimePlan& plan) {
    const radio::Modulation m = ModulationOf(plan);
    const radio::RadioFigures f = radio::FiguresOf(RadioPlanOf(plan), plan.region);
    const radio::Airtime& first = f.empty;
    std::string text = "Settings: " + std::to_string(Chips(plan)) + " chips (SF" +
                       std::to_string(plan.factor_code) + "), " + BandwidthName(plan);
    if (plan.frequency_mhz) {
        text += ", " + radio::MhzText(*plan.frequency_mhz) + " MHz";
    }
    text += plan.port ? " (read from " + *plan.port + ")\n" : "\n";
    text += "Symbol time: " + radio::MsText(first.symbol_ms) + "\n";
    text += "Bit rate: " + radio::Fixed(f.bit_rate_bps, 2, 0) + " bit/s\n";
    text += SensitivityText(f);
    text += "Low-data-rate optimisation: " + LowDataRateText(plan, first.low_data_rate_optimized) +
            "\n\n";

    const radio::SubBand* band = f.band;
    const bool duty = band != nullptr && band->duty_permille.has_value();
    const std::optional<unsigned> limit = f.transmission_limit_ms;
    const bool per_hour = duty || limit.has_value();
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"PAYLOAD", "SYMBOLS", "TIME ON AIR"});
    if (per_hour) {
        rows.back().push_back(duty ? "PER HOUR AT " +
                                         radio::Fixed(*band->duty_permille / 10.0, 1, 0) + " %"
                                   : std::string("PER HOUR"));
    }
    bool none_fits = false;
    for (const radio::MessageFigures& message : f.messages) {
        const unsigned bytes = message.bytes;
        const radio::Airtime& a = message.airtime;
        rows.push_back({std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes"),
                        std::to_string(a.payload_symbols), radio::MsText(a.time_on_air_ms)});
        if (per_hour) {
            none_fits = none_fits || message.too_long;
            rows.back().push_back(message.too_long   ? "0: none fits"
                                  : message.per_hour ? std::to_string(*message.per_hour)
                                                     : std::string("no limit"));
        }
    }
    text += TextTable(rows, {1, 2, 3});
    text += "\n";
    if (plan.link) {
        text += LinkBudgetText(plan) + "\n";
    }
    if (plan.region != nullptr) {
        text += radio::RegionLimitText(*plan.region, RadioPlanOf(plan)) + ".\n";
        if (duty) {
            text += "PER HOUR: the most messages of that size its duty cycle allows in an hour.\n";
        }
        if (none_fits) {
            text += "0: none fits: the message lasts longer than the " + std::to_string(*limit) +
                    " ms one transmission may last here.\n";
        }
    } else {
        text += "No region: --region NAME or TOVRA_RF_REGION checks the band and its limits.\n";
    }
    text += "SYMBOLS: after the preamble of " + std::to_string(plan.options.preamble_symbols) +
            " + 4.25 symbols.\n";
    text += "Sensitivity: -174 dBm/Hz + 10 log10(bandwidth) + 6 dB noise figure + SF" +
            std::to_string(m.spreading_factor) + "'s SNR limit of " +
            radio::DbText(radio::SnrLimitDb(m.spreading_factor), "dB") + ".\n";
    text += PacketText(plan);
    text += plan.link ? "Power as given: the module's power levels 1-7 have no known dBm.\n"
                      : "Power is not checked: the module's power levels 1-7 have no known dBm; "
                        "--tx-power-dbm gives the check and the link budget.\n";
    return text;
}

Json AirtimeJson(const AirtimePlan& plan) {
    const radio::RadioFigures f = radio::FiguresOf(RadioPlanOf(plan), plan.region);
    const radio::Airtime& first = f.empty;
    Json j;
    j["port"] = plan.port ? Json(*plan.port) : Json(nullptr);
    j["frequency_mhz"] = plan.frequency_mhz ? Json(*plan.frequency_mhz) : Json(nullptr);
    j["spreading_factor"] = Chips(plan);
    j["bandwidth"] = BandwidthName(plan);
    j["coding_rate"] = CodingRate(plan.options);
    j["preamble_symbols"] = plan.options.preamble_symbols;
    j["explicit_header"] = plan.options.explicit_header;
    j["crc"] = plan.options.crc;
    j["low_data_rate_optimize"] = first.low_data_rate_optimized;
    j["symbol_ms"] = Clean(first.symbol_ms);
    j["bit_rate_bps"] = Clean(f.bit_rate_bps);
    j["sensitivity_dbm"] = Hundredths(f.sensitivity_dbm);
    const auto sheet = f.datasheet_sensitivity_dbm;
    j["sensitivity_datasheet_dbm"] = sheet ? Json(*sheet) : Json(nullptr);
    Json payloads = Json::array();
    for (const radio::MessageFigures& message : f.messages) {
        const auto& per_hour = message.per_hour;
        payloads.push_back({{"bytes", message.bytes},
                            {"symbols", message.airtime.payload_symbols},
                            {"time_on_air_ms", Clean(message.airtime.time_on_air_ms)},
                            {"messages_per_hour", per_hour ? Json(*per_hour) : Json(nullptr)}});
    }
    j["payloads"] = payloads;
    j["region"] = plan.region != nullptr ? RegionJson(plan) : Json(nullptr);
    j["link_budget"] = LinkBudgetJson(plan);
    j["warnings"] = AirtimeWarnings(plan);
    j["error"] = nullptr;
    return j;
}

Json AirtimeFailureJson(const std::optional<std::string>& port, const std::string& error) {
    Json j =
        FailureJson({"port", "frequency_mhz", "spreading_factor", "bandwidth", "coding_rate",
                     "preamble_symbols", "explicit_header", "crc", "low_data_rate_optimize",
                     "symbol_ms", "bit_rate_bps", "sensitivity_dbm", "sensitivity_datasheet_dbm",
                     "payloads", "region", "link_budget", "warnings"},
                    error);
    if (port) {
        j["port"] = *port;
    }
    j["warnings"] = Json::array();
    return j;
}

}  // namespace tovra::cli
