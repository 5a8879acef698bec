#pragma once

#include <string>

#include "cli/framework/command.h"
#include "fleet/module_read.h"

namespace tovra::cli {

// What a command prints when its port or module failed it: with --json its failure form
// (Command::JsonFailure) on standard output; the error, then the hint, on standard error.
// Returns kExitDevice.
int ReportDeviceFailure(const Command& command, RunContext& ctx, bool json,
                        const std::string& error, const std::string& hint = {});

}  // namespace tovra::cli
