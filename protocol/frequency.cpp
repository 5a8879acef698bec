/*
 * Converts between MHz and the module's 24-bit frequency register. At compile time it picks either
 * the extended-precision steps here or the integer emulation in the Portable pair, depending on
 * whether long double has a 64-bit mantissa. The Native functions narrow each intermediate to
 * double wherever the code casts, then widen it again, so every rounding step is part of the
 * result.
 */
#include "protocol/frequency.h"

#include <cfloat>
#include <cmath>

namespace tovra {
namespace frequency_detail {

namespace {
constexpr bool kNativeExtended = LDBL_MANT_DIG == 64;

// Integer part of a non-negative extended value, low 32 bits, saturated beyond 2^64.
std::uint32_t TruncateRegister(long double r) {
    // The negated test sends NaN and values below 1 to 0.
    if (!(r >= 1.0L)) {
        return 0;
    }
    if (r >= 18446744073709551616.0L) {
        return 0xFFFFFFFFu;
    }
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(r));
}
}  // namespace

bool HaveNativeExtended() {
    return kNativeExtended;
}

std::uint32_t EncodeNative(double mhz) {
    if (!(mhz > 0.0)) {
        return 0;
    }
    // 61.035 is a double; its reciprocal is held in extended precision.
    const long double k = 1.0L / static_cast<long double>(61.035);
    // The product is rounded to double before it is scaled by 1e6.
    const double product = static_cast<double>(static_cast<long double>(mhz) * k);
    return TruncateRegister(static_cast<long double>(product) * 1000000.0L);
}

double DecodeNative(std::uint32_t reg) {
    const long double micro = 0.000001L;
    const double scaled = static_cast<double>(static_cast<long double>(reg) * micro);
    return static_cast<double>(static_cast<long double>(scaled) * 61.03515625L);
}

}  // namespace frequency_detail

std::uint32_t EncodeFrequency(double mhz) {
    if constexpr (frequency_detail::kNativeExtended) {
        return frequency_detail::EncodeNative(mhz);
    } else {
        return frequency_detail::EncodePortable(mhz);
    }
}

double DecodeFrequency(std::uint8_t b10, std::uint8_t b11, std::uint8_t b12) {
    // The three bytes are the register high byte first.
    const std::uint32_t reg = (std::uint32_t{b10} << 16) | (std::uint32_t{b11} << 8) | b12;
    if constexpr (frequency_detail::kNativeExtended) {
        return frequency_detail::DecodeNative(reg);
    } else {
        return frequency_detail::DecodePortable(reg);
    }
}

std::uint32_t ReceivedRegister(double mhz) {
    constexpr double kStepsPerMhz = 16384.0;  // 61.03515625 Hz
    // For example, 434.0 MHz gives 7110656; 2^24 steps is 1024 MHz, the first value outside the
    // register.
    const double scaled = std::round(mhz * kStepsPerMhz);
    return scaled >= 0.0 && scaled < 16777216.0 ? static_cast<std::uint32_t>(scaled) : 0u;
}

}  // namespace tovra
