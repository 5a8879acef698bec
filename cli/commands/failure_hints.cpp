#include "cli/commands/failure_hints.h"

#include "cli/framework/cli.h"

namespace tovra::cli {

int ReportDeviceFailure(const Command& command, RunContext& ctx, bool json,
                        const std::string& error, const std::string& hint) {
    if (json) {
        ctx.console.Out(command.JsonFailure(error));
    }
    ctx.console.Error(error);
    ctx.console.Err(hint);
    return kExitDevice;
}

}  // namespace tovra::cli
