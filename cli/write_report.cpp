#include "cli/write_report.h"

#include "cli/settings_view.h"

namespace tovra::cli {

std::string SinglePortText(const PortResult& r, const WritePlan& plan) {
    std::string text;
    if (r.have_settings) {
        if (plan.dry_run) {
            text += "Dry run on " + r.port + ", nothing written:\n" +
                    ChangeTable(r.before, r.target, true) + "Frame: " + r.frame + "\n";
            return text;
        }
        const std::string changes = ChangeTable(r.before, r.target, false);
        if (!r.write_sent) {
            // Stopped before writing: the table shows what was planned, not what happened.
            text += changes.empty() ? "" : "Planned for " + r.port + ", not written:\n" + changes;
        } else {
            text += changes.empty() ? "No field changes on " + r.port +
                                          "; the same settings are written again.\n"
                                    : "Changes on " + r.port + ":\n" + changes;
        }
    }
    if (r.Ok()) {
        text += r.state == PortState::Verified ? "Written; read back and verified.\n"
                : r.state == PortState::Written
                    ? "Written (not verified" + (r.detail.empty() ? "" : ": " + r.detail) + ").\n"
                    : "";
    }
    return text;
}

bool Finished(const PortResult& r) {
    return r.Ok() || r.state == PortState::Failed || r.state == PortState::Interrupted;
}

WriteHooks CommandHooks(RunContext& ctx, bool progress, bool json, ProgressBoard* board) {
    WriteHooks hooks{ctx.console, ctx.stop, ctx.before_verify};
    if (board != nullptr && board->Live()) {
        hooks.progress = [board](const PortResult& r, const std::string& step) {
            Finished(r) ? board->Done(r.port, r.Ok()) : board->Step(r.port, step);
        };
    } else if (progress) {
        Console& console = ctx.console;
        hooks.progress = [&console, json](const PortResult& r, const std::string& step) {
            const std::string line = r.port + ": " + step + "\n";
            if (json) {
                console.Err(line);
            } else {
                console.Out(line);
            }
        };
    }
    return hooks;
}

}  // namespace tovra::cli
