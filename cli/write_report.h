#pragma once

#include <string>

#include "cli/command.h"
#include "fleet/port_writer.h"

namespace tovra::cli {

// What a single-port write prints: the change table and the outcome.
std::string SinglePortText(const PortResult& r, const WritePlan& plan);

// The hooks of a command's writes: trace lines and notes on the error stream; with
// progress, a line for each step of each port, on standard output, or on standard error
// with json, so that standard output carries the JSON only.
WriteHooks CommandHooks(RunContext& ctx, bool progress, bool json);

}  // namespace tovra::cli
