/*
 * Ranks each port by kind and stable-sorts on that rank, so ties keep their listed order.
 */
#include "serial/port_order.h"

#include <algorithm>

namespace tovra {

namespace {

int KindRank(const PortInfo& port) {
    if (!port.vendor_id.empty()) {
        return 0;  // a USB adapter
    }
    // Lower rank is offered first.
    return port.is_virtual ? 1 : 2;
}

}  // namespace

void OrderForPicking(std::vector<PortInfo>& ports) {
    std::stable_sort(ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) {
        return KindRank(a) < KindRank(b);
    });
}

}  // namespace tovra
