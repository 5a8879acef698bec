#include "cli/ledger_options.h"

#include <CLI/CLI.hpp>

#include "cli/usage_error.h"

namespace tovra::cli {

void LedgerOptions::Add(CLI::App& app, bool may_skip) {
    path_option = app.add_option("--ledger", path,
                                 "The ledger (JSON Lines) of every write: default "
                                 "$XDG_STATE_HOME/tovra-rf/ledger.jsonl")
                      ->type_name("FILE");
    if (may_skip) {
        app.add_flag("--no-ledger", none,
                     "Record nothing: no backup of the settings this write replaces");
    }
}

std::string LedgerOptions::Path() const {
    if (path_option != nullptr && path_option->count() > 0) {
        if (path.empty()) {
            throw UsageError("--ledger: must name a file (got an empty name)");
        }
        return path;
    }
    std::string fallback = DefaultLedgerPath();
    if (fallback.empty()) {
        throw UsageError(
            "--ledger: no place for the ledger (neither XDG_STATE_HOME nor HOME is set); give "
            "--ledger FILE");
    }
    return fallback;
}

std::unique_ptr<LedgerWriter> LedgerOptions::OpenForWriting() const {
    if (none) {
        return nullptr;
    }
    auto ledger = std::make_unique<LedgerWriter>();
    if (!ledger->Open(Path())) {
        throw UsageError("--ledger: " + ledger->Error() +
                         "; nothing was written (give another --ledger FILE, or --no-ledger)");
    }
    return ledger;
}

bool RecordAttempt(LedgerWriter* ledger, const Attempt& attempt, Console& console) {
    if (ledger == nullptr || ledger->Append(LedgerRecord(attempt))) {
        return true;
    }
    console.Error(attempt.result.port + ": not recorded in the ledger: " + ledger->Error());
    return false;
}

}  // namespace tovra::cli
