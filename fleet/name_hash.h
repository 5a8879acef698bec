#pragma once

#include <cstdint>
#include <string_view>

namespace tovra {

// FNV-1a of a name: the same on every platform, run and station.
inline std::uint64_t NameHash(std::string_view name) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : name) {
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return h;
}

}  // namespace tovra
