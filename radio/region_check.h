#pragma once

// What a region's rules say about a radio plan: the band a channel falls in and its limits,
// and warnings where the plan breaks them. Texts for people, in English; numbers are
// spelled with the caller's decimal point.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "radio/airtime.h"
#include "radio/channel_rules.h"
#include "radio/link_budget.h"
#include "radio/number_text.h"
#include "radio/regions.h"

namespace tovra::radio {

// The message sizes shown when nobody asked for others.
inline constexpr std::array<unsigned, 2> kDefaultPayloads{16, 64};

struct RadioPlan {
    std::optional<double> frequency_mhz;   // nothing: not known, not checked
    std::optional<Modulation> modulation;  // nothing: the centre alone is checked
    PacketOptions options;
    std::vector<unsigned> payloads{kDefaultPayloads.begin(), kDefaultPayloads.end()};
    std::optional<LinkEnds> power;  // nothing: the power is not known, not checked
};

// The rules that hold for the plan: with a frequency those of the channel (the whole signal
// when the modulation is known), without one those that hold anywhere in the region.
ChannelRules PlanRules(const Region& region, const RadioPlan& plan);

// Warnings, each naming the region and what to change: a region closed to new devices; a
// frequency outside the region's bands or in a gap between them; a signal that reaches past
// its band's edge or is wider than the band allows; payloads on the air longer than a
// transmission may last; a single channel where the rule wants hopping; more power than the
// band allows. Empty when the plan keeps the rules checked.
std::vector<std::string> RegionWarnings(const Region& region, const RadioPlan& plan,
                                        char decimal_point = '.');

// The band that applies and its limits: "EU868: 868.10 MHz is in the sub-band
// 868.00-868.60 MHz: duty cycle 1 % (36 s on the air per hour), at most 14 dBm ERP". Listen
// before talk is named with its threshold and sensing time.
std::string RegionLimitText(const Region& region, const RadioPlan& plan, char decimal_point = '.');
// The limits of one band: "duty cycle 1 % (36 s on the air per hour), at most 14 dBm ERP".
std::string BandLimitText(const Region& region, const SubBand& band, char decimal_point = '.');

// How many messages of time_on_air_ms the band's duty cycle allows in an hour, rounded
// down; nothing when the band has no duty cycle.
std::optional<std::uint64_t> MessagesPerHour(const SubBand& band, double time_on_air_ms);

// Traffic a sender keeps up for a while: `messages` of time_on_air_ms each, one every
// interval_ms (the link test's plan).
struct SenderTraffic {
    std::uint64_t messages = 0;
    double time_on_air_ms = 0.0;
    double interval_ms = 0.0;
};
// A warning when that traffic keeps a sender on the air longer than the channel's duty cycle
// allows: within the first hour, its whole time on the air against the hour's allowance;
// beyond it, the share of each interval. Names the region, the sub-band, what the run needs
// and the largest count or smallest interval that keeps the rule. Nothing without a duty
// cycle there (or a frequency to find it).
std::optional<std::string> TrafficWarning(const Region& region, const RadioPlan& plan,
                                          const SenderTraffic& traffic, char decimal_point = '.');

// "868.00-868.60 MHz".
std::string BandText(const SubBand& band, char decimal_point = '.');
// "14 dBm ERP", "36 dBm EIRP (30 dBm conducted)".
std::string PowerLimitText(const PowerLimit& limit, char decimal_point = '.');
// "listen before talk (sense 5 ms, send only below -80 dBm)".
std::string ListenBeforeTalkText(const ListenBeforeTalk& lbt, char decimal_point = '.');
// "400 ms", "4 s".
std::string DurationText(unsigned ms);

}  // namespace tovra::radio
