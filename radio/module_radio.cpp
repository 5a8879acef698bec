#include "radio/module_radio.h"

#include "protocol/units.h"

namespace tovra::radio {

static_assert(kBandwidthHz.size() == kBandwidthNames.size());

std::optional<Modulation> ModulationOf(std::uint8_t factor_code, std::uint8_t bandwidth_code) {
    if (!KnownFactor(factor_code) || !KnownBandwidth(bandwidth_code)) {
        return std::nullopt;
    }
    // The factor's code is the spreading factor itself.
    return Modulation{factor_code, kBandwidthHz[bandwidth_code - kFirstBandwidth]};
}

std::optional<Modulation> ModulationOf(const ModuleSettings& s) {
    return ModulationOf(s.RfFactor, s.RfBw);
}

std::optional<std::chrono::nanoseconds> ModuleTimeOnAir(const ModuleSettings& s, unsigned bytes) {
    const auto m = ModulationOf(s);
    if (!m) {
        return std::nullopt;
    }
    return TimeOnAir(*m, PacketOptions{}, bytes);
}

}  // namespace tovra::radio
