#include <string>

#include "serial/cx_serial.h"
#include "ui/port_source.h"

namespace tovra {

// COM1 to COM255, each listed when it can be opened right now.
std::vector<PortInfo> AvailablePorts() {
    std::vector<PortInfo> ports;
    for (unsigned n = 1; n <= 255; ++n) {
        if (PortExists(n)) {
            PortInfo info;
            info.name = "COM" + std::to_string(n);
            ports.push_back(std::move(info));
        }
    }
    return ports;
}

// Typed names are for ports on other hosts (rfc2217://, socket://).
bool PortListEditable() {
    return true;
}

// The number after "COM"; text without one is passed on as typed, so the refusal
// names what the user entered rather than a made-up "COM0".
std::string LocalPortToOpen(const std::string& trimmed_text) {
    const unsigned n = ComPortNumber(trimmed_text);
    if (n == 0) {
        return trimmed_text;
    }
    std::string name = "COM";
    name += std::to_string(n);
    return name;
}

}  // namespace tovra
