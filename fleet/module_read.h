#pragma once

#include <optional>
#include <string>

#include "fleet/diagnostics.h"
#include "fleet/module_session.h"
#include "fleet/port_writer.h"
#include "fleet/stop_source.h"

namespace tovra {

// What reading a module's settings gave: the settings, or why not and what to try next.
struct ModuleRead {
    std::optional<ModuleSettings> settings;
    std::string error;  // "cannot open PORT: ...", "PORT: no reply within 3 s", ...
    std::string hint;   // FailureHint's lines for a failed request; "" when nothing helps
    Reply reply;        // the Read All's reply, when the port opened
};

// Opens `port` with access's line and time-out and asks for the settings with a Read All,
// as every command that reads a module does. Port names in the texts are printable.
ModuleRead ReadModule(const std::string& port, const PortAccess& access, Diagnostics& diagnostics,
                      const StopSource& stop);

// What to try next after a failed request, for a person: the likely causes of silence or
// a damaged reply, and the command that finds a wrong speed or parity. Indented lines to
// print after the error; "" when there is nothing to add.
std::string FailureHint(const Reply& reply, const std::string& port);

}  // namespace tovra
