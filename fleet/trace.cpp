#include "fleet/trace.h"

#include "settings/hex.h"
#include "settings/iso_time.h"

namespace tovra {

std::string TraceLine(std::chrono::system_clock::time_point when, const std::string& port,
                      const char* tag, std::span<const std::uint8_t> frame) {
    return UtcTimeOfDay(when) + " " + port + " " + tag + " " + FormatHex(frame) + "\n";
}

}  // namespace tovra
