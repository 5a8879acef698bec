#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

namespace tovra {

// One --trace line: "14:03:22.417Z /dev/pts/3 TX AF AF ...\n" (UTC time of day, so the
// same on every platform). The tag says what the frame is: TX for a request, RX for a
// reply, "RX echo" for the line's copy of a request, "RX unpaired" for a frame that
// answers nothing.
std::string TraceLine(std::chrono::system_clock::time_point when, const std::string& port,
                      const char* tag, std::span<const std::uint8_t> frame);

}  // namespace tovra
