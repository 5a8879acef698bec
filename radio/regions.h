#pragma once

// Where a LoRa module may send: the frequency bands of the common regions, with the duty
// cycle or dwell time each allows. A planning aid, not legal advice; transmit power is not
// covered, since the module's power levels 1..7 have no known dBm.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovra::radio {

struct SubBand {
    std::uint32_t low_khz = 0;
    std::uint32_t high_khz = 0;  // both edges belong to the band
    // Share of the time a transmitter may be on the air, in tenths of a percent (10 = 1 %);
    // nothing where the band sets none.
    std::optional<unsigned> duty_permille;
};

struct Region {
    std::string_view name;             // "EU868"
    std::span<const SubBand> bands;    // ascending, not overlapping; neighbours may touch
    std::optional<unsigned> dwell_ms;  // longest single transmission, where there is a limit
    std::string_view dwell_condition;  // where the dwell time applies, when not everywhere
    std::string_view note;             // a rule the table does not check, or empty
};

// The table, in the order `tovra-rf regions` lists it.
std::span<const Region> Regions();
// Names are matched without regard to case: "eu868" finds EU868. Nothing for an unknown name.
const Region* FindRegion(std::string_view name);
// "EU868, EU433, ..." in table order.
std::string RegionNames();

// Where a frequency lies in a region.
struct Placement {
    enum class Kind { InBand, InGap, Outside };
    Kind kind = Kind::Outside;
    const SubBand* band = nullptr;   // InBand: the band; the first one listed where two touch
    const SubBand* below = nullptr;  // InGap: the bands on either side
    const SubBand* above = nullptr;
};
Placement Locate(const Region& region, double frequency_mhz);

// Whether the whole range lies within the region's bands, touching bands counting as one.
bool Covered(const Region& region, double low_mhz, double high_mhz);

// The band whose limits apply: the frequency's, or without one the region's only band.
const SubBand* ApplicableBand(const Region& region, std::optional<double> frequency_mhz);

double LowMHz(const SubBand& b);
double HighMHz(const SubBand& b);
std::optional<double> DutyCyclePercent(const SubBand& b);

}  // namespace tovra::radio
