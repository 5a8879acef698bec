#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "fleet/module_session.h"

namespace tovra::cli {

struct DetectOutcome {
    std::optional<LineSettings> line;  // the setting the module answers at
    std::string error;                 // the port failed (lost, interrupted): why
    bool stray = false;                // something answered, but not where it was asked
};

// Tries each module speed and parity with Read All, `first` first, until one answers and
// a second Read All confirms it. With a timeout, every try waits that long; without, a
// short pass is followed by a slow one when a late reply was seen. The session is open.
DetectOutcome DetectLine(ModuleSession& session, const LineSettings& first,
                         std::optional<std::chrono::milliseconds> timeout);

}  // namespace tovra::cli
