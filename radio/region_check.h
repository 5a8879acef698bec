#pragma once

// What a region's rules say about a radio plan: the band a frequency falls in and its
// limits, and warnings where the plan breaks them. Texts for people, in English; numbers are
// spelled with the caller's decimal point.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "radio/airtime.h"
#include "radio/regions.h"

namespace tovra::radio {

// The message sizes shown when nobody asked for others.
inline constexpr std::array<unsigned, 2> kDefaultPayloads{16, 64};

struct RadioPlan {
    std::optional<double> frequency_mhz;   // nothing: not known, not checked
    std::optional<Modulation> modulation;  // nothing: no dwell-time check
    PacketOptions options;
    std::vector<unsigned> payloads{kDefaultPayloads.begin(), kDefaultPayloads.end()};
};

// Warnings, each naming the region and what to change: a frequency outside the region's
// bands or in a gap between them, a signal that reaches past its band's edge, payloads that
// stay on the air longer than the dwell time. Empty when the plan keeps the rules checked.
std::vector<std::string> RegionWarnings(const Region& region, const RadioPlan& plan,
                                        char decimal_point = '.');

// The band that applies and its limits: "EU868: 868.10 MHz is in the sub-band
// 868.00-868.60 MHz: duty cycle 1 % (36 s on the air per hour)".
std::string RegionLimitText(const Region& region, std::optional<double> frequency_mhz,
                            char decimal_point = '.');
// The limits of one band: "duty cycle 1 % (36 s on the air per hour)", "at most 400 ms per
// transmission", "no duty-cycle or dwell limit".
std::string BandLimitText(const Region& region, const SubBand& band, char decimal_point = '.');

// How many messages of time_on_air_ms the band's duty cycle allows in an hour, rounded
// down; nothing when the band has no duty cycle.
std::optional<std::uint64_t> MessagesPerHour(const SubBand& band, double time_on_air_ms);

// Number spellings shared by the texts: "868.10" (two decimals, up to four where needed),
// "868.00-868.60 MHz", "62.5 kHz", "46.336 ms".
std::string MhzText(double mhz, char decimal_point = '.');
std::string BandText(const SubBand& band, char decimal_point = '.');
std::string BandwidthText(double hz, char decimal_point = '.');
std::string MsText(double ms, char decimal_point = '.');
// x with the given number of decimals, then trailing zeros beyond min_decimals cut.
std::string Fixed(double x, int decimals, int min_decimals, char decimal_point = '.');

}  // namespace tovra::radio
