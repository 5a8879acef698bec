#include "cli/recorded_write.h"

#include <exception>

#include "cli/ledger_options.h"

namespace tovra::cli {

bool WriteRecorded(const WritePlan& plan, RunContext& ctx, PortResult& result, LedgerWriter* ledger,
                   const RecordedAs& as) {
    PortWriter writer(plan, ctx, result);
    try {
        writer.Run();
    } catch (const std::exception& e) {
        writer.Fail(std::string("internal error: ") + e.what());
    }
    if (plan.dry_run) {
        return true;
    }
    return RecordAttempt(ledger, Attempt{as.command, as.stable_id, result, as.seen_before},
                         ctx.console);
}

}  // namespace tovra::cli
