#pragma once

#include <string>
#include <vector>

#include "serial/port_list.h"

namespace tovra {

// The ports' names in their order: what the listing and ordering tests compare.
inline std::vector<std::string> Names(const std::vector<PortInfo>& ports) {
    std::vector<std::string> names;
    for (const PortInfo& p : ports) {
        names.push_back(p.name);
    }
    return names;
}

}  // namespace tovra
