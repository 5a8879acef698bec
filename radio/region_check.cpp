#include "radio/region_check.h"

#include <charconv>
#include <cmath>
#include <utility>

namespace tovra::radio {

namespace {

std::string Percent(unsigned permille, char point) {
    return Fixed(permille / 10.0, 1, 0, point) + " %";
}

// "16 bytes (659.456 ms)", joined: "a, b and c".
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

std::optional<std::string> FrequencyWarning(const Region& region, const RadioPlan& plan,
                                            char point) {
    const double f = *plan.frequency_mhz;
    const std::string where = std::string(region.name) + ": " + MhzText(f, point) + " MHz ";
    const Placement p = Locate(region, f);
    switch (p.kind) {
        case Placement::Kind::Outside:
            if (region.bands.size() == 1) {
                return where + "is outside the region's band " +
                       BandText(region.bands.front(), point) + "; choose a frequency inside it.";
            }
            return where + "is outside the region's sub-bands, which lie from " +
                   MhzText(LowMHz(region.bands.front()), point) + " to " +
                   MhzText(HighMHz(region.bands.back()), point) +
                   " MHz; choose a frequency inside one of them.";
        case Placement::Kind::InGap:
            return where + "lies in the gap between the sub-bands " + BandText(*p.below, point) +
                   " and " + BandText(*p.above, point) +
                   ", where no sub-band allows sending; choose a frequency inside one of them.";
        case Placement::Kind::InBand:
            break;
    }
    if (!plan.modulation) {
        return std::nullopt;
    }
    // The signal is as wide as its bandwidth, centred on the frequency.
    const double half = plan.modulation->bandwidth_hz / 2e6;
    if (Covered(region, f - half, f + half)) {
        return std::nullopt;
    }
    return std::string(region.name) + ": a " + BandwidthText(plan.modulation->bandwidth_hz, point) +
           " wide signal at " + MhzText(f, point) + " MHz reaches from " +
           MhzText(f - half, point) + " to " + MhzText(f + half, point) +
           " MHz, past the edge of the " + BandWord(region) + " " + BandText(*p.band, point) +
           "; move the frequency at least " +
           BandwidthText(plan.modulation->bandwidth_hz / 2, point) +
           " inside it, or use a narrower bandwidth.";
}

std::optional<std::string> DwellWarning(const Region& region, const RadioPlan& plan, char point) {
    if (!region.dwell_ms || !plan.modulation) {
        return std::nullopt;
    }
    const Modulation& m = *plan.modulation;
    const double limit = *region.dwell_ms;
    const std::chrono::nanoseconds limit_ns(static_cast<long long>(*region.dwell_ms) * 1000000);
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
    if (too_long.empty()) {
        return std::nullopt;
    }
    const auto fits = LargestPayloadWithin(m, plan.options, limit);
    const std::string remedy =
        !fits ? "at these settings not even an empty message fits: use fewer chips or a wider "
                "bandwidth."
        : *fits == 0
            ? "at these settings only an empty message fits: use fewer chips or a wider "
              "bandwidth."
            : "at these settings at most " + BytesText(*fits) + (*fits == 1 ? " fits" : " fit") +
                  ": send fewer bytes per message, or use fewer chips or a wider bandwidth.";
    return std::string(region.name) + ": " + JoinAnd(too_long) + (one_byte ? " takes" : " take") +
           " longer on the air than " + "the " + std::to_string(*region.dwell_ms) +
           " ms dwell time per transmission" +
           (region.dwell_condition.empty() ? ""
                                           : " (" + std::string(region.dwell_condition) + ")") +
           " at " + ModulationText(m, point) + "; " + remedy;
}

}  // namespace

std::vector<std::string> RegionWarnings(const Region& region, const RadioPlan& plan,
                                        char decimal_point) {
    std::vector<std::string> warnings;
    if (plan.frequency_mhz) {
        if (auto w = FrequencyWarning(region, plan, decimal_point)) {
            warnings.push_back(std::move(*w));
        }
    }
    if (auto w = DwellWarning(region, plan, decimal_point)) {
        warnings.push_back(std::move(*w));
    }
    return warnings;
}

std::string BandLimitText(const Region& region, const SubBand& band, char decimal_point) {
    std::vector<std::string> limits;
    if (band.duty_permille) {
        // An hour holds 3600 s; a duty cycle of p per mille allows 3.6 p s of them.
        limits.push_back("duty cycle " + Percent(*band.duty_permille, decimal_point) + " (" +
                         Fixed(3.6 * *band.duty_permille, 1, 0, decimal_point) +
                         " s on the air per hour)");
    }
    if (region.dwell_ms) {
        // Appended step by step: GCC 12 at -O3 takes "text" + std::string&& for an overlap.
        std::string dwell = "at most " + std::to_string(*region.dwell_ms) + " ms per transmission";
        if (!region.dwell_condition.empty()) {
            dwell += ' ';
            dwell += region.dwell_condition;
        }
        limits.push_back(std::move(dwell));
    }
    if (!region.note.empty()) {
        limits.emplace_back(region.note);
    }
    if (limits.empty()) {
        return "no duty-cycle or dwell limit";
    }
    return JoinAnd(limits);
}

std::string RegionLimitText(const Region& region, std::optional<double> frequency_mhz,
                            char decimal_point) {
    const std::string name(region.name);
    if (const SubBand* band = ApplicableBand(region, frequency_mhz)) {
        const std::string where = frequency_mhz ? MhzText(*frequency_mhz, decimal_point) +
                                                      " MHz is in the " + BandWord(region) + " "
                                                : BandWord(region) + " ";
        return name + ": " + where + BandText(*band, decimal_point) + ": " +
               BandLimitText(region, *band, decimal_point);
    }
    const std::string span = MhzText(LowMHz(region.bands.front()), decimal_point) + " to " +
                             MhzText(HighMHz(region.bands.back()), decimal_point) + " MHz";
    if (frequency_mhz) {
        return name + ": no " + BandWord(region) + " holds " +
               MhzText(*frequency_mhz, decimal_point) + " MHz (the region's " +
               (region.bands.size() == 1 ? "band" : "sub-bands") + " lie from " + span + ")";
    }
    return name + ": " + std::to_string(region.bands.size()) + " sub-bands from " + span +
           " with limits of their own; give the frequency for its sub-band's limit";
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

std::string Fixed(double x, int decimals, int min_decimals, char decimal_point) {
    char buffer[64];
    const auto r =
        std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, decimals);
    std::string text(buffer, r.ptr);
    const auto dot = text.find('.');
    if (dot == std::string::npos) {
        return text;
    }
    std::size_t keep = text.size();
    while (keep > dot + 1 + static_cast<std::size_t>(min_decimals) && text[keep - 1] == '0') {
        --keep;
    }
    if (keep == dot + 1) {
        keep = dot;  // no decimals left: no point either
    }
    text.resize(keep);
    if (keep > dot) {
        text[dot] = decimal_point;
    }
    return text;
}

std::string MhzText(double mhz, char decimal_point) {
    return Fixed(mhz, 4, 2, decimal_point);
}

std::string BandText(const SubBand& band, char decimal_point) {
    return MhzText(LowMHz(band), decimal_point) + "-" + MhzText(HighMHz(band), decimal_point) +
           " MHz";
}

std::string BandwidthText(double hz, char decimal_point) {
    return Fixed(hz / 1000.0, 3, 0, decimal_point) + " kHz";
}

std::string MsText(double ms, char decimal_point) {
    return Fixed(ms, 3, 3, decimal_point) + " ms";
}

}  // namespace tovra::radio
