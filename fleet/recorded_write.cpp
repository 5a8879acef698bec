#include "fleet/recorded_write.h"

#include <exception>

namespace tovra {

bool WriteRecorded(const WritePlan& plan, const WriteHooks& hooks, PortResult& result,
                   LedgerWriter* ledger, const RecordedAs& as, std::string& error) {
    PortWriter writer(plan, hooks, result);
    try {
        writer.Run();
    } catch (const std::exception& e) {
        writer.Fail(std::string("internal error: ") + e.what());
    }
    if (plan.dry_run || ledger == nullptr ||
        ledger->Append(
            LedgerRecord(Attempt{as.command, as.stable_id, result, as.seen_before, as.tool}))) {
        return true;
    }
    error = ledger->Error();
    return false;
}

}  // namespace tovra
