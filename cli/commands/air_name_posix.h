#pragma once

#include <string>

namespace tovra::cli {

// The folder of the simulated air an --air NAME names, beside the virtual port directory.
// The name becomes a folder: letters, digits, '-', '_' and '.', up to 40, not starting with
// '.'; anything else throws UsageError.
std::string AirFolderOf(const std::string& name);

}  // namespace tovra::cli
