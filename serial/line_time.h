#pragma once

#include <chrono>
#include <cstddef>

namespace tovra {

// Time `bytes` bytes hold a serial line at `baud`: each a start bit, 8 data bits, the parity
// bit if the line has one, and a stop bit. Zero for speed 0 (one not known).
constexpr std::chrono::nanoseconds LineTime(std::size_t bytes, unsigned baud, bool parity_bit) {
    if (baud == 0) {
        return std::chrono::nanoseconds::zero();
    }
    const long long bits = parity_bit ? 11 : 10;
    return std::chrono::nanoseconds(static_cast<long long>(bytes) * bits * 1'000'000'000LL / baud);
}

}  // namespace tovra
