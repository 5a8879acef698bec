#pragma once

#include <string>

#include "fleet/module_session.h"

namespace tovra::cli {

// What to try next after a failed request, for a person: the likely causes of silence or
// a damaged reply, and the command that finds a wrong speed or parity. Indented lines to
// print after the error; "" when there is nothing to add.
std::string FailureHint(const Reply& reply, const std::string& port);

}  // namespace tovra::cli
