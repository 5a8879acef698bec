#pragma once

// Number spellings shared by the radio texts, with the caller's decimal point: "868.10"
// (two decimals, up to four where needed), "62.5 kHz", "46.336 ms", "-137 dBm".

#include <string>

namespace tovra::radio {

// x with the given number of decimals, then trailing zeros beyond min_decimals cut.
std::string Fixed(double x, int decimals, int min_decimals, char decimal_point = '.');
// x with every one of its decimals kept, as a table's columns want: "12.50".
inline std::string Fixed(double x, int decimals) {
    return Fixed(x, decimals, decimals);
}
std::string MhzText(double mhz, char decimal_point = '.');
std::string BandwidthText(double hz, char decimal_point = '.');
std::string MsText(double ms, char decimal_point = '.');
// To a tenth, trailing zero cut: "-137 dBm", "-124.5 dBm"; a tenth that rounds to zero is 0.
std::string DbText(double db, const char* unit, char decimal_point = '.');

}  // namespace tovra::radio
