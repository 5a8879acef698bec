/*
 * Translates between list positions, codes and speeds for the module UART, checks received fields
 * against the codes each field knows, and supplies the window's starting settings. Position i is
 * code i + 1, except the last position (115200), which is code 0; the reverse mapping undoes this.
 */
#include "protocol/units.h"

#include <cmath>

namespace tovra {

std::uint8_t McuBaudCodeFromPosition(int position) {
    if (position < 0 || position > 7) {
        return 0;
    }
    // Position 3 gives code 4 (9600); position 7 gives 0.
    return position == 7 ? 0 : static_cast<std::uint8_t>(position + 1);
}

std::optional<int> PositionFromMcuBaudCode(std::uint8_t code) {
    if (code > 7) {
        return std::nullopt;
    }
    // Code 0 returns position 7, which is 115200.
    return code == 0 ? 7 : code - 1;
}

std::optional<unsigned> BaudFromMcuBaudCode(std::uint8_t code) {
    const auto position = PositionFromMcuBaudCode(code);
    if (!position) {
        return std::nullopt;
    }
    return kBaudRates[static_cast<std::size_t>(*position)];
}

std::optional<std::uint8_t> McuBaudCodeFromBaud(unsigned baud) {
    // A linear search; 9600 is found at index 3 and gives code 4, and a speed not in the list
    // gives nothing.
    for (std::size_t i = 0; i < kBaudRates.size(); ++i) {
        if (kBaudRates[i] == baud) {
            return McuBaudCodeFromPosition(static_cast<int>(i));
        }
    }
    return std::nullopt;
}

bool FieldPlausible(Field f, const ModuleSettings& s) {
    switch (f) {
        case Field::Frequency: {
            // Rounding to 0.01 MHz first lets 139.996 pass as 140.00.
            const double shown = std::round(s.RfFrequency * 100.0) / 100.0;
            return shown >= kMinFrequencyMHz && shown <= kMaxFrequencyMHz;
        }
        case Field::SpreadingFactor:
            return KnownFactor(s.RfFactor);
        case Field::Mode:
            return KnownMode(s.RfMode);
        case Field::Bandwidth:
            return KnownBandwidth(s.RfBw);
        case Field::Power:
            return KnownPower(s.Power);
        case Field::ModuleBaud:
            return KnownMcuBaudCode(s.McuBaudCode);
        case Field::ModuleParity:
            return KnownParity(s.McuParity);
        case Field::NodeId:
        case Field::NetId:
            return true;
    }
    // Reached only for a value outside the enumerators.
    return false;
}

ModuleSettings InitialWindowSettings() {
    ModuleSettings s;
    // Code 4 is list position 3, 9600; the version fields keep their default 0.
    s.McuBaudCode = 4;
    s.McuParity = 0;
    s.RfFrequency = 434.0;
    s.RfFactor = 11;
    s.RfMode = 0;
    s.RfBw = 7;
    s.CustID_H = 0;
    s.CustID_L = 0;
    s.NetID = 0;
    s.Power = 7;
    return s;
}

}  // namespace tovra
