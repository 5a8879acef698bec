#include "serial/com_port_name.h"

#include <limits>

namespace tovra {

namespace {
constexpr std::string_view kDeviceNamespace = "\\\\.\\";

bool IsComPrefix(std::string_view text) {
    if (text.size() < 3) {
        return false;
    }
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    return upper(text[0]) == 'C' && upper(text[1]) == 'O' && upper(text[2]) == 'M';
}
}  // namespace

std::optional<unsigned> ParseComPortName(std::string_view text) {
    if (text.substr(0, kDeviceNamespace.size()) == kDeviceNamespace) {
        text.remove_prefix(kDeviceNamespace.size());
    }
    if (!IsComPrefix(text) || text.size() == 3) {
        return std::nullopt;
    }
    unsigned long long n = 0;
    for (const char c : text.substr(3)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        n = n * 10 + static_cast<unsigned>(c - '0');
        if (n > std::numeric_limits<unsigned>::max()) {
            return std::nullopt;  // wrapping would silently name some other, valid port
        }
    }
    if (n == 0) {
        return std::nullopt;
    }
    return static_cast<unsigned>(n);
}

std::string ComPortDeviceName(unsigned n) {
    const std::string number = std::to_string(n);
    return n <= 9 ? "COM" + number : std::string(kDeviceNamespace) + "COM" + number;
}

}  // namespace tovra
