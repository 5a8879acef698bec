#include "radio/airtime.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace tovra::radio {

void CheckValues(const Modulation& m, const PacketOptions& o) {
    if (m.spreading_factor < 6 || m.spreading_factor > 12) {
        throw std::invalid_argument("spreading factor " + std::to_string(m.spreading_factor) +
                                    " is outside 6..12");
    }
    if (!(m.bandwidth_hz > 0.0) || !std::isfinite(m.bandwidth_hz)) {
        throw std::invalid_argument("the bandwidth must be a positive number of Hz");
    }
    if (o.coding_rate < 5 || o.coding_rate > 8) {
        throw std::invalid_argument("coding rate 4/" + std::to_string(o.coding_rate) +
                                    " is outside 4/5..4/8");
    }
}

double SymbolTimeMs(const Modulation& m) {
    CheckValues(m, PacketOptions{});
    return std::ldexp(1000.0, static_cast<int>(m.spreading_factor)) / m.bandwidth_hz;
}

bool LowDataRateOptimized(const Modulation& m, LowDataRate setting) {
    switch (setting) {
        case LowDataRate::On:
            return true;
        case LowDataRate::Off:
            return false;
        case LowDataRate::Auto:
            break;
    }
    return SymbolTimeMs(m) >= kLowDataRateSymbolMs;
}

double BitRateBps(const Modulation& m, const PacketOptions& o) {
    CheckValues(m, o);
    return m.spreading_factor * m.bandwidth_hz /
           std::ldexp(1.0, static_cast<int>(m.spreading_factor)) * 4.0 / o.coding_rate;
}

Airtime ComputeAirtime(const Modulation& m, const PacketOptions& o, unsigned payload_bytes) {
    CheckValues(m, o);
    Airtime a;
    a.symbol_ms = SymbolTimeMs(m);
    a.low_data_rate_optimized = LowDataRateOptimized(m, o.low_data_rate);
    a.preamble_ms = (o.preamble_symbols + 4.25) * a.symbol_ms;
    // 8 + max(ceil((8 PL - 4 SF + 28 + 16 CRC - 20 IH) / (4 (SF - 2 DE))) * (CR + 4), 0),
    // in whole numbers so that the ceiling is exact.
    const long long sf = m.spreading_factor;
    const long long bits =
        8LL * payload_bytes - 4 * sf + 28 + (o.crc ? 16 : 0) - (o.explicit_header ? 0 : 20);
    const long long per_block = 4 * (sf - (a.low_data_rate_optimized ? 2 : 0));
    const long long blocks = bits > 0 ? (bits + per_block - 1) / per_block : 0;
    a.payload_symbols = static_cast<unsigned>(8 + blocks * o.coding_rate);
    a.time_on_air_ms = a.preamble_ms + a.payload_symbols * a.symbol_ms;
    return a;
}

std::chrono::nanoseconds TimeOnAir(const Modulation& m, const PacketOptions& o,
                                   unsigned payload_bytes) {
    return std::chrono::nanoseconds(
        std::llround(ComputeAirtime(m, o, payload_bytes).time_on_air_ms * 1e6));
}

std::optional<unsigned> LargestPayloadWithin(const Modulation& m, const PacketOptions& o,
                                             double limit_ms) {
    // The time on air grows with the payload, so the first one too long ends the search.
    // Compared to the nanosecond, so that a time that equals the limit is not pushed past it by
    // the rounding of its sum.
    const std::chrono::nanoseconds limit(std::llround(limit_ms * 1e6));
    std::optional<unsigned> largest;
    for (unsigned bytes = 0; bytes <= kMaxPayloadBytes; ++bytes) {
        if (TimeOnAir(m, o, bytes) > limit) {
            break;
        }
        largest = bytes;
    }
    return largest;
}

}  // namespace tovra::radio
