#pragma once

#include <string>
#include <vector>

#include "serial/port_list.h"

namespace tovra {

// How the port list works on this platform (one implementation per OS). On every one, a
// port name can also be typed (a path, a port on another host), and the list refreshes when
// it drops down.

// The ports offered when the window is shown.
std::vector<PortInfo> AvailablePorts();
// What Open takes for the port list's text: a port on another host ("rfc2217://HOST:PORT",
// "socket://HOST:PORT") as typed, anything else as LocalPortToOpen makes it.
std::string PortToOpen(const std::string& list_text);
// The same for a local port, per OS.
std::string LocalPortToOpen(const std::string& trimmed_text);

}  // namespace tovra
