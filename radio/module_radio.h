#pragma once

// The module's radio settings as the air sees them: its spreading-factor and bandwidth codes
// (protocol/units.h) as a Modulation.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "protocol/module_settings.h"
#include "radio/airtime.h"

namespace tovra::radio {

// The bandwidth codes 6..9 in Hz, in the order of kBandwidthNames.
inline constexpr std::array<double, 4> kBandwidthHz{62500.0, 125000.0, 250000.0, 500000.0};

// Nothing for a code outside the known ones (spreading factor 7..12, bandwidth 6..9).
std::optional<Modulation> ModulationOf(std::uint8_t factor_code, std::uint8_t bandwidth_code);
std::optional<Modulation> ModulationOf(const ModuleSettings& s);

// How long `bytes` sent by a module with settings s stay on the air, with the default packet
// options (PacketOptions{}); nothing when a code is outside the known ones.
std::optional<std::chrono::nanoseconds> ModuleTimeOnAir(const ModuleSettings& s, unsigned bytes);

}  // namespace tovra::radio
