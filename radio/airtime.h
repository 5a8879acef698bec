#pragma once

// How long a LoRa packet is on the air, after Semtech's formula (SX127x and SX126x
// datasheets, application note AN1200.13). Pure arithmetic: no I/O, no state.

#include <chrono>
#include <optional>

namespace tovra::radio {

enum class LowDataRate { Auto, On, Off };

// How a packet is framed on the air. A module that does not report these is assumed to use
// the common defaults below.
struct PacketOptions {
    unsigned coding_rate = 5;       // the n of 4/n, 5..8
    unsigned preamble_symbols = 8;  // as programmed; the radio adds 4.25 symbols of sync
    bool explicit_header = true;
    bool crc = true;
    LowDataRate low_data_rate = LowDataRate::Auto;  // Auto: on when a symbol lasts 16 ms or more
};

struct Modulation {
    unsigned spreading_factor = 7;  // 6..12; a symbol is 2^SF chips
    double bandwidth_hz = 125000.0;
};

// Auto turns low-data-rate optimisation on from this symbol time up, as the datasheets ask.
inline constexpr double kLowDataRateSymbolMs = 16.0;
// The most a LoRa packet carries.
inline constexpr unsigned kMaxPayloadBytes = 255;

// Throws std::invalid_argument when the formula does not hold for the values: a spreading
// factor outside 6..12, a bandwidth that is not positive, a coding rate outside 4/5..4/8.
void CheckValues(const Modulation& m, const PacketOptions& o);

double SymbolTimeMs(const Modulation& m);
bool LowDataRateOptimized(const Modulation& m, LowDataRate setting);
// The payload's bit rate: SF * BW / 2^SF * 4 / n.
double BitRateBps(const Modulation& m, const PacketOptions& o);

struct Airtime {
    double symbol_ms = 0.0;
    bool low_data_rate_optimized = false;
    double preamble_ms = 0.0;      // (preamble + 4.25) symbols
    unsigned payload_symbols = 0;  // header, payload and CRC, the 8 fixed symbols included
    double time_on_air_ms = 0.0;
};
Airtime ComputeAirtime(const Modulation& m, const PacketOptions& o, unsigned payload_bytes);

// The time on air rounded to the nanosecond, for waits that stand in for the air.
std::chrono::nanoseconds TimeOnAir(const Modulation& m, const PacketOptions& o,
                                   unsigned payload_bytes);

// The largest payload up to kMaxPayloadBytes whose time on air is at most limit_ms; nothing
// when not even an empty packet fits.
std::optional<unsigned> LargestPayloadWithin(const Modulation& m, const PacketOptions& o,
                                             double limit_ms);

}  // namespace tovra::radio
