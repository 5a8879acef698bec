#include "ui/port_source.h"

namespace tovra {

std::vector<PortInfo> AvailablePorts() {
    return ListPorts();
}

// A device path as shown or typed.
std::string LocalPortToOpen(const std::string& trimmed_text) {
    return trimmed_text;
}

}  // namespace tovra
