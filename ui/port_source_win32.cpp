#include <string>

#include "serial/com_port_name.h"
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

// A COM port name as the list shows it ("com7" is COM7); any other text is passed on as
// typed, so that the channel's refusal names what the user entered.
std::string LocalPortToOpen(const std::string& trimmed_text) {
    const auto n = ParseComPortName(trimmed_text);
    if (!n) {
        return trimmed_text;
    }
    std::string name = "COM";
    name += std::to_string(*n);
    return name;
}

}  // namespace tovra
