#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovra {

// Conversions of option text to module values. Each throws InputError naming `what` (an
// option such as "--power", or a profile key) and the valid range.

// The value the window's frequency edit holds for x: x shown with two decimals.
double RoundToHundredths(double mhz);

double ParseFrequency(std::string_view text, const std::string& what);  // 140.00..990.00
// "868.00 MHz": as the window's edit holds it, with its unit.
std::string FrequencyText(double mhz);
// 7..12, SF7..SF12 or chips (128..4096) -> 7..12
std::uint8_t ParseSpreadingFactor(std::string_view text, const std::string& what);
// "4096 chips (SF12)"; factor is 7..12.
std::string SpreadingFactorText(std::uint8_t factor);
std::uint8_t ParseMode(std::string_view text, const std::string& what);
// 62.5, 125, 250, 500, each with K, k or kHz or without -> 6..9
std::uint8_t ParseBandwidth(std::string_view text, const std::string& what);
std::uint8_t ParsePower(std::string_view text, const std::string& what);
std::uint16_t ParseNodeId(std::string_view text, const std::string& what);
std::uint16_t ParseNodeIdStep(std::string_view text, const std::string& what);
std::uint8_t ParseNetId(std::string_view text, const std::string& what);
std::uint8_t ParseModuleBaud(std::string_view text, const std::string& what);   // -> code
unsigned ParseLineBaud(std::string_view text, const std::string& what);         // -> baud
std::uint8_t ParseParity(std::string_view text, const std::string& what);       // 0..2
std::uint8_t ParseVersionName(std::string_view text, const std::string& what);  // v1.7 / v1.8
std::chrono::milliseconds ParseTimeout(std::string_view text, const std::string& what);
// A decimal number from low to high ("0.3", "12"), as shares and percentages are given.
double ParseNumber(std::string_view text, double low, double high, const std::string& what);
// A whole number from low to high.
long long ParseInteger(std::string_view text, long long low, long long high,
                       const std::string& what);

}  // namespace tovra
