#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "protocol/module_settings.h"
#include "protocol/settings_field.h"

namespace tovra {

// The module UART speeds in list order; codes are position + 1 except 115200, which is 0.
inline constexpr std::array<unsigned, 8> kBaudRates{1200,  2400,  4800,  9600,
                                                    19200, 38400, 57600, 115200};
inline constexpr std::array<std::string_view, 3> kParityNames{"NO", "ODD", "EVEN"};
inline constexpr std::array<unsigned, 6> kChips{128, 256, 512, 1024, 2048, 4096};  // factor 7..12
inline constexpr std::array<std::string_view, 2> kModeNames{"Normal", "Saving"};
inline constexpr std::array<std::string_view, 4> kBandwidthNames{"62.5K", "125K", "250K", "500K"};

inline constexpr std::uint8_t kFirstFactor = 7;
inline constexpr std::uint8_t kFirstBandwidth = 6;
inline constexpr std::uint8_t kFirstPower = 1;
inline constexpr std::uint8_t kLastPower = 7;
// The frequencies the tool sets, in MHz.
inline constexpr double kMinFrequencyMHz = 140.0;
inline constexpr double kMaxFrequencyMHz = 990.0;
// The window's frequency guard: a value from this one up that lies outside the range above
// becomes the fallback at once. Below it the window's edit takes any value while it is
// typed (1, 14, 140); Write All refuses it.
inline constexpr double kFrequencyGuardFromMHz = 100.0;
inline constexpr double kFrequencyGuardFallbackMHz = 433.0;

// Whether a received code is one of the values its field knows.
constexpr bool KnownFactor(std::uint8_t v) {
    return v >= kFirstFactor && v < kFirstFactor + kChips.size();
}
constexpr bool KnownMode(std::uint8_t v) {
    return v < kModeNames.size();
}
constexpr bool KnownBandwidth(std::uint8_t v) {
    return v >= kFirstBandwidth && v < kFirstBandwidth + kBandwidthNames.size();
}
constexpr bool KnownPower(std::uint8_t v) {
    return v >= kFirstPower && v <= kLastPower;
}
constexpr bool KnownMcuBaudCode(std::uint8_t v) {
    return v < kBaudRates.size();
}
constexpr bool KnownParity(std::uint8_t v) {
    return v < kParityNames.size();
}

// Whether a field of s holds a value the module can mean: a known code, or for the
// frequency a value that lies from 140.00 to 990.00 MHz once shown to 0.01 MHz. The ids
// take any value.
bool FieldPlausible(Field f, const ModuleSettings& s);

// List position 0..7 of a module speed to its code; any other position (-1 for none) is 0.
std::uint8_t McuBaudCodeFromPosition(int position);
// The list position a received code selects, or nothing for codes above 7.
std::optional<int> PositionFromMcuBaudCode(std::uint8_t code);

std::optional<unsigned> BaudFromMcuBaudCode(std::uint8_t code);
std::optional<std::uint8_t> McuBaudCodeFromBaud(unsigned baud);

// The settings the window starts with: 9600 NO, 434.00 MHz, 2048 chips, Normal, 125K,
// node id 0/0, net id 0, power 7, version v1.7. The computer side of the line starts at
// the same speed and parity as the module's UART.
ModuleSettings InitialWindowSettings();

}  // namespace tovra
