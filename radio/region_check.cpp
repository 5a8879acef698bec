#include "radio/region_check.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tovra::radio {

namespace {

std::string Percent(unsigned permille, char point) {
    return Fixed(permille / 10.0, 1, 0, point) + " %";
}

// Joined: "a, b and c".
std::string JoinAnd(const std::vector<std::string>& parts) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    }
    return text;
}

std::string BytesText(unsigned bytes) {
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string ModulationText(const Modulation& m, char point) {
    return "SF" + std::to_string(m.spreading_factor) + " (" +
           std::to_string(1u << m.spreading_factor) + " chips) and " +
           BandwidthText(m.bandwidth_hz, point);
}

std::string BandWord(const Region& region) {
    return region.bands.size() == 1 ? "band" : "sub-band";
}

std::string Name(const Region& region) {
    return std::string(region.name) + ": ";
}

long long Khz(double mhz) {
    return std::llround(mhz * 1000.0);
}

// The run of touching bands that holds `band`, as indexes into region.bands.
std::pair<std::size_t, std::size_t> TouchingRun(const Region& region, const SubBand* band) {
    const std::span<const SubBand> bands = region.bands;
    std::size_t first = static_cast<std::size_t>(band - bands.data());
    std::size_t last = first;
    while (first > 0 && bands[first - 1].high_khz == bands[first].low_khz) {
        --first;
    }
    while (last + 1 < bands.size() && bands[last].high_khz == bands[last + 1].low_khz) {
        ++last;
    }
    return {first, last};
}

std::string GapUse(const Region& region) {
    return region.gap_use.empty() ? "" : ", " + std::string(region.gap_use);
}

std::optional<std::string> CrossingWarning(const Region& region, const RadioPlan& plan,
                                           const ChannelFit& fit, char point) {
    const double f = *plan.frequency_mhz;
    const double bw = plan.modulation->bandwidth_hz;
    const std::span<const SubBand> bands = region.bands;
    const auto [first, last] = TouchingRun(region, fit.bands.front());
    const SubBand& low_band = bands[first];
    const SubBand& high_band = bands[last];
    const std::string width = BandwidthText(bw, point);
    if (std::llround(bw / 1000.0) > static_cast<long long>(high_band.high_khz - low_band.low_khz)) {
        const std::string name = first == last ? BandWord(region) + " " + BandText(low_band, point)
                                               : "sub-bands " + BandText(low_band, point) + " to " +
                                                     BandText(high_band, point);
        return Name(region) + "a " + width + " wide signal is wider than the " + name + " (" +
               BandwidthText((high_band.high_khz - low_band.low_khz) * 1000.0, point) +
               "); use a narrower bandwidth, or another " + BandWord(region) + ".";
    }
    const bool upward = Khz(fit.high_mhz) > static_cast<long long>(high_band.high_khz);
    const SubBand& edge_band = upward ? high_band : low_band;
    std::string beyond;
    if (upward && last + 1 < bands.size()) {
        beyond = " into " + MhzText(HighMHz(high_band), point) + "-" +
                 MhzText(LowMHz(bands[last + 1]), point) + " MHz" + GapUse(region);
    } else if (!upward && first > 0) {
        beyond = " into " + MhzText(HighMHz(bands[first - 1]), point) + "-" +
                 MhzText(LowMHz(low_band), point) + " MHz" + GapUse(region);
    } else {
        beyond = ", outside the region's " + std::string(bands.size() == 1 ? "band" : "sub-bands");
    }
    return Name(region) + "a " + width + " wide signal at " + MhzText(f, point) +
           " MHz reaches from " + MhzText(fit.low_mhz, point) + " to " +
           MhzText(fit.high_mhz, point) + " MHz, past the edge of the " + BandWord(region) + " " +
           BandText(edge_band, point) + beyond + "; move the frequency at least " +
           BandwidthText(bw / 2, point) + " inside it, or use a narrower bandwidth.";
}

std::optional<std::string> FrequencyWarning(const Region& region, const RadioPlan& plan,
                                            char point) {
    const double f = *plan.frequency_mhz;
    const std::string where = Name(region) + MhzText(f, point) + " MHz ";
    const ChannelFit fit =
        FitChannel(region, f, plan.modulation ? plan.modulation->bandwidth_hz : 0.0);
    switch (fit.kind) {
        case ChannelFit::Kind::Outside:
            if (region.bands.size() == 1) {
                return where + "is outside the region's band " +
                       BandText(region.bands.front(), point) + "; choose a frequency inside it.";
            }
            return where + "is outside the region's sub-bands, which lie from " +
                   MhzText(LowMHz(region.bands.front()), point) + " to " +
                   MhzText(HighMHz(region.bands.back()), point) +
                   " MHz; choose a frequency inside one of them.";
        case ChannelFit::Kind::InGap:
            return where + "lies in the gap between the sub-bands " +
                   BandText(*fit.bands[0], point) + " and " + BandText(*fit.bands[1], point) +
                   (region.gap_use.empty() ? ", where no sub-band allows sending"
                                           : GapUse(region)) +
                   "; choose a frequency inside one of the sub-bands.";
        case ChannelFit::Kind::CrossesEdge:
            return CrossingWarning(region, plan, fit, point);
        case ChannelFit::Kind::Inside:
            break;
    }
    return std::nullopt;
}

std::optional<std::string> BandwidthWarning(const Region& region, const RadioPlan& plan,
                                            const ChannelRules& rules, char point) {
    if (!plan.modulation || !rules.limits.max_bandwidth_khz) {
        return std::nullopt;
    }
    const double limit_hz = *rules.limits.max_bandwidth_khz * 1000.0;
    if (std::llround(plan.modulation->bandwidth_hz) <= std::llround(limit_hz)) {
        return std::nullopt;
    }
    return Name(region) + "a " + BandwidthText(plan.modulation->bandwidth_hz, point) +
           " wide signal is wider than the " + BandwidthText(limit_hz, point) +
           " the band allows a signal; use a bandwidth of at most " +
           BandwidthText(limit_hz, point) + ".";
}

// The payloads longer on the air than limit_ms, "16 bytes (659.456 ms) and 64 bytes (...)",
// and whether the verb is singular; empty when all fit.
std::pair<std::string, bool> TooLong(const RadioPlan& plan, unsigned limit_ms, char point) {
    const Modulation& m = *plan.modulation;
    const std::chrono::nanoseconds limit_ns(static_cast<long long>(limit_ms) * 1000000);
    std::vector<std::string> too_long;
    bool one_byte = false;  // the only size too long is a single byte: "1 byte takes"
    for (const unsigned bytes : plan.payloads) {
        if (TimeOnAir(m, plan.options, bytes) > limit_ns) {
            one_byte = too_long.empty() && bytes == 1;
            too_long.push_back(
                BytesText(bytes) + " (" +
                MsText(ComputeAirtime(m, plan.options, bytes).time_on_air_ms, point) + ")");
        }
    }
    return {JoinAnd(too_long), one_byte};
}

std::string FitRemedy(const RadioPlan& plan, unsigned limit_ms) {
    const auto fits = LargestPayloadWithin(*plan.modulation, plan.options, limit_ms);
    return !fits ? "at these settings not even an empty message fits: use fewer chips or a "
                   "wider bandwidth."
           : *fits == 0
               ? "at these settings only an empty message fits: use fewer chips or a wider "
                 "bandwidth."
               : "at these settings at most " + BytesText(*fits) + (*fits == 1 ? " fits" : " fit") +
                     ": send fewer bytes per message, or use fewer chips or a wider bandwidth.";
}

std::optional<std::string> TransmissionWarning(const Region& region, const RadioPlan& plan,
                                               unsigned limit_ms, char point) {
    const auto [too_long, one_byte] = TooLong(plan, limit_ms, point);
    if (too_long.empty()) {
        return std::nullopt;
    }
    return Name(region) + too_long + (one_byte ? " takes" : " take") +
           " longer on the air than the " + DurationText(limit_ms) + " a transmission may last" +
           (region.transmission_condition.empty()
                ? ""
                : " (" + std::string(region.transmission_condition) + ")") +
           " at " + ModulationText(*plan.modulation, point) + "; " + FitRemedy(plan, limit_ms);
}

std::optional<std::string> HoppingWarning(const Region& region, const RadioPlan& plan, char point) {
    const HoppingRule& h = *region.hopping;
    if (plan.power && EirpDbm(*plan.power) <= h.low_power_eirp_dbm + 0.05) {
        return std::nullopt;  // low enough for a rule without hopping
    }
    const double bw = plan.modulation->bandwidth_hz;
    const bool wide = std::llround(bw) >= static_cast<long long>(h.wide_khz) * 1000;
    const std::string low_power = DbText(h.low_power_eirp_dbm, "dBm", point);
    std::string text =
        Name(region) + "a module that stays on one channel at " + BandwidthText(bw, point) +
        " is neither a frequency-hopping system nor digital modulation (" + std::string(h.source) +
        "): on one channel the signal must be at least " +
        BandwidthText(h.min_fixed_khz * 1000.0, point) + " wide; at " + BandwidthText(bw, point) +
        " it must hop over at least " + std::to_string(wide ? h.wide_channels : h.narrow_channels) +
        " channels, at most " + DurationText(h.dwell_ms) + " on each within " +
        std::to_string(wide ? h.wide_window_s : h.narrow_window_s) +
        " s, or radiate no more than about " + low_power + " EIRP; use a bandwidth of " +
        BandwidthText(h.min_fixed_khz * 1000.0, point) + ", hop, or lower the power to " +
        low_power + " EIRP.";
    const auto [too_long, one_byte] = TooLong(plan, h.dwell_ms, point);
    if (!too_long.empty()) {
        text += " Hopping, " + too_long + (one_byte ? " stays" : " stay") + " longer than " +
                DurationText(h.dwell_ms) + " on a channel; " + FitRemedy(plan, h.dwell_ms);
    }
    return text;
}

std::string PowerSetup(const LinkEnds& e, char point) {
    return DbText(e.tx_power_dbm, "dBm", point) + " at the antenna port with " +
           DbText(e.gain_here_dbi, "dBi", point) + " of antenna gain and " +
           DbText(e.cable_loss_db, "dB", point) + " of cable loss";
}

std::optional<std::string> PowerWarning(const Region& region, const RadioPlan& plan,
                                        const ChannelRules& rules, char point) {
    if (!plan.power || !rules.limits.power) {
        return std::nullopt;
    }
    const PowerLimit& limit = *rules.limits.power;
    const LinkEnds& e = *plan.power;
    const double eirp = EirpDbm(e);
    const double radiated = limit.kind == PowerKind::Erp ? ErpDbm(e) : eirp;
    const char* kind = limit.kind == PowerKind::Erp ? "dBm ERP" : "dBm EIRP";
    const std::string where = rules.fit.bands.size() > 1 ? "these sub-bands allow"
                              : plan.frequency_mhz && !rules.fit.bands.empty()
                                  ? "the " + BandWord(region) + " " +
                                        BandText(*rules.fit.bands.front(), point) + " allows"
                                  : "the region allows";
    std::vector<std::string> over;
    // Compared as shown, to a tenth of a dB: 25 mW is the 14 dBm ERP the texts say.
    const double excess = std::round(radiated * 10.0) / 10.0 - std::round(limit.dbm * 10.0) / 10.0;
    if (excess > 0.05) {
        over.push_back(
            PowerSetup(e, point) + " radiate " + DbText(radiated, kind, point) +
            (limit.kind == PowerKind::Erp ? " (" + DbText(eirp, "dBm EIRP", point) + ")" : "") +
            ", " + DbText(excess, "dB", point) + " more than the " +
            DbText(limit.dbm, kind, point) + " " + where);
    }
    if (limit.conducted_dbm &&
        std::round(e.tx_power_dbm * 10.0) > std::round(*limit.conducted_dbm * 10.0)) {
        over.push_back(DbText(e.tx_power_dbm, "dBm", point) +
                       " at the antenna port is more than the " +
                       DbText(*limit.conducted_dbm, "dBm", point) + " conducted " + where);
    }
    if (over.empty()) {
        return std::nullopt;
    }
    return Name(region) + JoinAnd(over) + "; lower the power, or use a smaller antenna.";
}

std::vector<std::string> LimitParts(const Region& region, const ChannelLimits& l, char point) {
    std::vector<std::string> parts;
    if (l.duty_permille) {
        // An hour holds 3600 s; a duty cycle of p per mille allows 3.6 p s of them.
        parts.push_back("duty cycle " + Percent(*l.duty_permille, point) + " (" +
                        Fixed(3.6 * *l.duty_permille, 1, 0, point) + " s on the air per hour)");
    }
    if (l.max_transmission_ms) {
        // Appended step by step: GCC 12 at -O3 takes "text" + std::string&& for an overlap.
        std::string t = "at most " + DurationText(*l.max_transmission_ms) + " per transmission";
        if (l.pause_ms) {
            t += " and a ";
            t += DurationText(*l.pause_ms);
            t += " pause after it";
        }
        if (!region.transmission_condition.empty()) {
            t += ' ';
            t += region.transmission_condition;
        }
        parts.push_back(std::move(t));
    }
    if (l.listen_before_talk) {
        parts.push_back(ListenBeforeTalkText(*l.listen_before_talk, point));
    }
    if (l.power) {
        parts.push_back("at most " + PowerLimitText(*l.power, point));
    }
    if (l.max_bandwidth_khz) {
        parts.push_back("signals at most " + BandwidthText(*l.max_bandwidth_khz * 1000.0, point) +
                        " wide");
    }
    return parts;
}

std::string LimitsText(const Region& region, const ChannelLimits& l, char point) {
    const std::vector<std::string> parts = LimitParts(region, l, point);
    return parts.empty() ? "no duty-cycle, transmission or power limit" : JoinAnd(parts);
}

// For a region with a hopping rule: what it asks of this bandwidth, or of any.
std::string HoppingText(const Region& region, const RadioPlan& plan, char point) {
    const HoppingRule& h = *region.hopping;
    const std::string fixed = BandwidthText(h.min_fixed_khz * 1000.0, point);
    if (!plan.modulation) {
        return "; one channel needs a signal " + fixed + " wide or wider, narrower ones hop (" +
               std::string(h.source) + ")";
    }
    const std::string bw = BandwidthText(plan.modulation->bandwidth_hz, point);
    if (std::llround(plan.modulation->bandwidth_hz) >=
        static_cast<long long>(h.min_fixed_khz) * 1000) {
        return "; a " + bw + " signal may stay on one channel, with no dwell limit";
    }
    return "; a " + bw + " signal must hop, at most " + DurationText(h.dwell_ms) +
           " on each channel (" + std::string(h.source) + ")";
}

}  // namespace

ChannelRules PlanRules(const Region& region, const RadioPlan& plan) {
    const double bw = plan.modulation ? plan.modulation->bandwidth_hz : 0.0;
    if (plan.frequency_mhz) {
        ChannelRules rules = RulesFor(region, *plan.frequency_mhz, bw);
        if (!plan.modulation) {
            rules.must_hop = false;
            rules.hop_dwell_ms.reset();
        }
        return rules;
    }
    ChannelRules rules;
    rules.limits = LoosestOf(region.bands);
    if (plan.modulation && MustHop(region, bw)) {
        rules.must_hop = true;
        rules.hop_dwell_ms = region.hopping->dwell_ms;
    }
    return rules;
}

std::vector<std::string> RegionWarnings(const Region& region, const RadioPlan& plan,
                                        char decimal_point) {
    std::vector<std::string> warnings;
    auto add = [&warnings](std::optional<std::string> w) {
        if (w) {
            warnings.push_back(std::move(*w));
        }
    };
    if (!region.closed.empty()) {
        warnings.push_back(Name(region) + std::string(region.closed) +
                           "; a new device needs another band.");
    }
    const ChannelRules rules = PlanRules(region, plan);
    if (plan.frequency_mhz) {
        add(FrequencyWarning(region, plan, decimal_point));
    }
    const bool placed = !plan.frequency_mhz || rules.fit.kind == ChannelFit::Kind::Inside ||
                        rules.fit.kind == ChannelFit::Kind::CrossesEdge;
    if (placed) {
        add(BandwidthWarning(region, plan, rules, decimal_point));
        if (plan.modulation && rules.must_hop) {
            add(HoppingWarning(region, plan, decimal_point));
        } else if (plan.modulation && rules.limits.max_transmission_ms) {
            add(TransmissionWarning(region, plan, *rules.limits.max_transmission_ms,
                                    decimal_point));
        }
        add(PowerWarning(region, plan, rules, decimal_point));
    }
    return warnings;
}

std::string BandLimitText(const Region& region, const SubBand& band, char decimal_point) {
    return LimitsText(region, StrictestOf({&band}), decimal_point);
}

std::string RegionLimitText(const Region& region, const RadioPlan& plan, char decimal_point) {
    const char point = decimal_point;
    const std::optional<double> f = plan.frequency_mhz;
    const std::string hopping = region.hopping != nullptr ? HoppingText(region, plan, point) : "";
    if (!f) {
        if (region.bands.size() == 1) {
            return Name(region) + "band " + BandText(region.bands.front(), point) + ": " +
                   BandLimitText(region, region.bands.front(), point) + hopping;
        }
        return Name(region) + std::to_string(region.bands.size()) + " sub-bands from " +
               MhzText(LowMHz(region.bands.front()), point) + " to " +
               MhzText(HighMHz(region.bands.back()), point) +
               " MHz with limits of their own; give the frequency for its sub-band's limit";
    }
    const ChannelRules rules = PlanRules(region, plan);
    const std::vector<const SubBand*>& bands = rules.fit.bands;
    switch (rules.fit.kind) {
        case ChannelFit::Kind::Inside:
            if (bands.size() > 1) {
                std::vector<std::string> names;
                for (const SubBand* b : bands) {
                    names.push_back(BandText(*b, point));
                }
                return Name(region) + "a " + BandwidthText(plan.modulation->bandwidth_hz, point) +
                       " wide signal at " + MhzText(*f, point) + " MHz occupies the sub-bands " +
                       JoinAnd(names) + ", the strictest limits of each: " +
                       LimitsText(region, rules.limits, point) + hopping;
            }
            [[fallthrough]];
        case ChannelFit::Kind::CrossesEdge:
            return Name(region) + MhzText(*f, point) + " MHz is in the " + BandWord(region) + " " +
                   BandText(*bands.front(), point) + ": " +
                   LimitsText(region, rules.limits, point) + hopping;
        case ChannelFit::Kind::InGap:
        case ChannelFit::Kind::Outside:
            break;
    }
    return Name(region) + "no " + BandWord(region) + " holds " + MhzText(*f, point) +
           " MHz (the region's " + (region.bands.size() == 1 ? "band" : "sub-bands") +
           " lie from " + MhzText(LowMHz(region.bands.front()), point) + " to " +
           MhzText(HighMHz(region.bands.back()), point) + " MHz)";
}

std::optional<std::uint64_t> MessagesPerHour(const SubBand& band, double time_on_air_ms) {
    if (!band.duty_permille || !(time_on_air_ms > 0.0)) {
        return std::nullopt;
    }
    // In whole nanoseconds, so that an hour's share that a message divides exactly is not
    // one message short through rounding.
    const std::uint64_t budget_ns = 3600ULL * *band.duty_permille * 1000000ULL;
    const auto message_ns = static_cast<std::uint64_t>(std::llround(time_on_air_ms * 1e6));
    return message_ns == 0 ? std::nullopt : std::optional<std::uint64_t>(budget_ns / message_ns);
}

std::string BandText(const SubBand& band, char decimal_point) {
    return MhzText(LowMHz(band), decimal_point) + "-" + MhzText(HighMHz(band), decimal_point) +
           " MHz";
}

std::string PowerLimitText(const PowerLimit& limit, char decimal_point) {
    std::string text =
        DbText(limit.dbm, limit.kind == PowerKind::Erp ? "dBm ERP" : "dBm EIRP", decimal_point);
    if (limit.conducted_dbm) {
        text += " (" + DbText(*limit.conducted_dbm, "dBm", decimal_point) + " conducted)";
    }
    return text;
}

std::string ListenBeforeTalkText(const ListenBeforeTalk& lbt, char decimal_point) {
    return "listen before talk (sense " + DbText(lbt.sensing_ms, "ms", decimal_point) +
           ", send only below " + DbText(lbt.threshold_dbm, "dBm", decimal_point) + ")";
}

std::optional<std::string> TrafficWarning(const Region& region, const RadioPlan& plan,
                                          const SenderTraffic& traffic, char decimal_point) {
    const char point = decimal_point;
    if (!plan.frequency_mhz || traffic.messages == 0 || traffic.time_on_air_ms <= 0.0) {
        return std::nullopt;
    }
    const ChannelRules rules = PlanRules(region, plan);
    if (!rules.fit.Fits() || !rules.limits.duty_permille || rules.fit.bands.empty()) {
        return std::nullopt;  // off the bands: the settings' own warnings say so
    }
    const double duty = *rules.limits.duty_permille / 1000.0;
    constexpr double kHourMs = 3600.0 * 1000.0;
    const double run_ms = static_cast<double>(traffic.messages) * traffic.interval_ms;
    const double on_air_ms = static_cast<double>(traffic.messages) * traffic.time_on_air_ms;
    // The duty cycle is kept over any hour: a run shorter than one may use the hour's
    // allowance at once; a longer one no more than its share of every interval.
    const double allowed_ms = duty * std::max(kHourMs, run_ms);
    if (on_air_ms <= allowed_ms) {
        return std::nullopt;
    }
    const auto most =
        static_cast<std::uint64_t>(std::floor(duty * kHourMs / traffic.time_on_air_ms));
    const double least_interval_ms = std::ceil(traffic.time_on_air_ms / duty);
    std::string where = BandText(*rules.fit.bands.front(), point);
    return Name(region) + std::to_string(traffic.messages) + " messages of " +
           Fixed(traffic.time_on_air_ms, 1, 0, point) + " ms keep a sender on the air " +
           Fixed(on_air_ms / 1000.0, 1, 0, point) + " s, where the sub-band " + where + " allows " +
           Fixed(duty * 3600.0, 1, 0, point) + " s an hour (duty cycle " +
           Percent(*rules.limits.duty_permille, point) + "); send " + std::to_string(most) +
           " or fewer, or one every " + Fixed(least_interval_ms, 0, 0, point) +
           " ms or less often.";
}

std::string DurationText(unsigned ms) {
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace tovra::radio
