#pragma once

#include <cstdint>
#include <optional>

namespace tovra {

// The parity of a serial line, by the codes the module's settings block and the window's
// parity list use: 0 none, 1 odd, 2 even. 8 data bits and one stop bit go with each.
enum class Parity : std::uint8_t { None = 0, Odd = 1, Even = 2 };

// The parity a code names; nothing for any other code.
constexpr std::optional<Parity> ParityFromCode(unsigned code) {
    switch (code) {
        case 0:
            return Parity::None;
        case 1:
            return Parity::Odd;
        case 2:
            return Parity::Even;
        default:
            return std::nullopt;
    }
}

constexpr unsigned ParityCode(Parity parity) {
    return static_cast<unsigned>(parity);
}

// "none", "odd", "even".
constexpr const char* ParityWord(Parity parity) {
    switch (parity) {
        case Parity::None:
            return "none";
        case Parity::Odd:
            return "odd";
        case Parity::Even:
            return "even";
    }
    return "unknown";
}

}  // namespace tovra
