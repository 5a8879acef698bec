#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovra {

// Windows COM port names, the one parser of them: "COMn" or its device-namespace form
// "\\.\COMn", letters in any case (device names are case-insensitive), n of digits only
// and from 1 up. Anything else, "COM7x" or "COM0" included, names no COM port. Pure, so
// testable everywhere.
std::optional<unsigned> ParseComPortName(std::string_view text);
// The name CreateFile needs for port n: "COM9", "\\.\COM10".
std::string ComPortDeviceName(unsigned n);

}  // namespace tovra
