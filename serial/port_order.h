#pragma once

#include <vector>

#include "serial/port_list.h"

namespace tovra {

// The order ports are offered in: USB adapters first, as they are what a module is attached
// to, then virtual ports, then built-in ones (on a PC mostly a ttyS0 with nothing on it),
// which the window would otherwise select first. Keeps the order within each kind.
void OrderForPicking(std::vector<PortInfo>& ports);

}  // namespace tovra
