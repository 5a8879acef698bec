#include "radio/regions.h"

#include <array>
#include <cmath>

namespace tovra::radio {

namespace {

constexpr unsigned kPermille0_1 = 1;  // 0.1 %
constexpr unsigned kPermille1 = 10;   // 1 %
constexpr unsigned kPermille10 = 100;

// EU868: ETSI EN 300 220-2 (annex B, the short-range device bands of 863-870 MHz), as
// summarised in the LoRaWAN Regional Parameters (RP002, EU863-870) and in the band table of
// the LMIC library (lorabase_eu868.h: 0.1 %, 1 % and 10 % bands); 869.40-869.65 MHz at 10 % is
// also Meshtastic's EU_868. Between the sub-bands no band allows this kind of device.
constexpr std::array<SubBand, 6> kEu868{{
    {863'000, 865'000, kPermille0_1},
    {865'000, 868'000, kPermille1},
    {868'000, 868'600, kPermille1},
    {868'700, 869'200, kPermille0_1},
    {869'400, 869'650, kPermille10},
    {869'700, 870'000, kPermille1},
}};
// EU433: ETSI EN 300 220-2, 433.05-434.79 MHz at 10 %; LoRaWAN Regional Parameters EU433,
// Meshtastic's EU_433.
constexpr std::array<SubBand, 1> kEu433{{{433'050, 434'790, kPermille10}}};
// US915: FCC part 15.247, at most 400 ms on one channel per transmission; LoRaWAN Regional
// Parameters US902-928, LMIC lorabase_us915.h, Meshtastic's US.
constexpr std::array<SubBand, 1> kUs915{{{902'000, 928'000, std::nullopt}}};
// AU915: 915-928 MHz with 400 ms dwell; LoRaWAN Regional Parameters AU915-928, Meshtastic's
// ANZ.
constexpr std::array<SubBand, 1> kAu915{{{915'000, 928'000, std::nullopt}}};
// AS923: 915-928 MHz, 400 ms dwell where the country requires it; LoRaWAN Regional
// Parameters AS923, LMIC lorabase_as923.h.
constexpr std::array<SubBand, 1> kAs923{{{915'000, 928'000, std::nullopt}}};
// CN470: 470-510 MHz; LoRaWAN Regional Parameters CN470-510, Meshtastic's CN.
constexpr std::array<SubBand, 1> kCn470{{{470'000, 510'000, std::nullopt}}};
// CN779: 779-787 MHz, 1 %; LoRaWAN Regional Parameters CN779-787.
constexpr std::array<SubBand, 1> kCn779{{{779'000, 787'000, kPermille1}}};
// IN865: 865-867 MHz; LoRaWAN Regional Parameters IN865-867, LMIC lorabase_in866.h,
// Meshtastic's IN.
constexpr std::array<SubBand, 1> kIn865{{{865'000, 867'000, std::nullopt}}};
// KR920: 920-923 MHz; LoRaWAN Regional Parameters KR920-923, LMIC lorabase_kr920.h,
// Meshtastic's KR.
constexpr std::array<SubBand, 1> kKr920{{{920'000, 923'000, std::nullopt}}};
// RU864: 864-870 MHz, 1 %; LoRaWAN Regional Parameters RU864-870.
constexpr std::array<SubBand, 1> kRu864{{{864'000, 870'000, kPermille1}}};
// JP920: 920.5-923.5 MHz, listen before talk (ARIB STD-T108); LoRaWAN Regional Parameters
// AS923 for Japan, Meshtastic's JP.
constexpr std::array<SubBand, 1> kJp920{{{920'500, 923'500, std::nullopt}}};

constexpr std::array<Region, 11> kRegions{{
    {"EU868", kEu868, std::nullopt, "", ""},
    {"EU433", kEu433, std::nullopt, "", ""},
    {"US915", kUs915, 400, "", ""},
    {"AU915", kAu915, 400, "", ""},
    {"AS923", kAs923, 400, "where the country requires it", ""},
    {"CN470", kCn470, std::nullopt, "", ""},
    {"CN779", kCn779, std::nullopt, "", ""},
    {"IN865", kIn865, std::nullopt, "", ""},
    {"KR920", kKr920, std::nullopt, "", ""},
    {"RU864", kRu864, std::nullopt, "", ""},
    {"JP920", kJp920, std::nullopt, "", "listen before talk"},
}};

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Frequencies are compared in whole Hz, so that 868.60 read back as 868.5999999 is still
// the band's edge.
long long Hz(double mhz) {
    return std::llround(mhz * 1e6);
}
long long Hz(std::uint32_t khz) {
    return static_cast<long long>(khz) * 1000;
}

}  // namespace

std::span<const Region> Regions() {
    return kRegions;
}

const Region* FindRegion(std::string_view name) {
    for (const Region& r : kRegions) {
        if (name.size() != r.name.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            same = Upper(name[i]) == r.name[i];
        }
        if (same) {
            return &r;
        }
    }
    return nullptr;
}

std::string RegionNames() {
    std::string names;
    for (const Region& r : kRegions) {
        names += (names.empty() ? "" : ", ") + std::string(r.name);
    }
    return names;
}

Placement Locate(const Region& region, double frequency_mhz) {
    const long long f = Hz(frequency_mhz);
    Placement p;
    const SubBand* previous = nullptr;
    for (const SubBand& b : region.bands) {
        if (f >= Hz(b.low_khz) && f <= Hz(b.high_khz)) {
            p.kind = Placement::Kind::InBand;
            p.band = &b;
            return p;
        }
        if (f < Hz(b.low_khz)) {
            if (previous != nullptr) {
                p.kind = Placement::Kind::InGap;
                p.below = previous;
                p.above = &b;
            }
            return p;
        }
        previous = &b;
    }
    return p;
}

bool Covered(const Region& region, double low_mhz, double high_mhz) {
    const long long low = Hz(low_mhz);
    const long long high = Hz(high_mhz);
    const std::span<const SubBand> bands = region.bands;
    for (std::size_t i = 0; i < bands.size(); ++i) {
        if (low < Hz(bands[i].low_khz) || low > Hz(bands[i].high_khz)) {
            continue;
        }
        // Extend through the bands that touch this one.
        long long reach = Hz(bands[i].high_khz);
        for (std::size_t j = i + 1; j < bands.size() && Hz(bands[j].low_khz) == reach; ++j) {
            reach = Hz(bands[j].high_khz);
        }
        return high <= reach;
    }
    return false;
}

const SubBand* ApplicableBand(const Region& region, std::optional<double> frequency_mhz) {
    if (frequency_mhz) {
        return Locate(region, *frequency_mhz).band;
    }
    return region.bands.size() == 1 ? &region.bands.front() : nullptr;
}

double LowMHz(const SubBand& b) {
    return b.low_khz / 1000.0;
}
double HighMHz(const SubBand& b) {
    return b.high_khz / 1000.0;
}
std::optional<double> DutyCyclePercent(const SubBand& b) {
    if (!b.duty_permille) {
        return std::nullopt;
    }
    return *b.duty_permille / 10.0;
}

}  // namespace tovra::radio
