#pragma once

#include <string>

#include "serial/serial_error.h"

namespace tovra {

// What the channel was doing when a call failed; the same errno means different things in
// different places (EIO at open is an empty UART slot, later an unplugged adapter).
enum class PosixStage { Open, Lock, Configure, Transfer };

// The one place that turns an errno of the serial channel into an error kind and a message
// a user can act on; path is the port as the user named it. A permission failure looks at
// the node to say whose group could give access.
SerialError PosixFailure(int err, const std::string& path, PosixStage stage);

}  // namespace tovra
