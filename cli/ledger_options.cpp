#include "cli/ledger_options.h"

#include <CLI/CLI.hpp>

#include "cli/usage_error.h"

#ifndef TOVRA_VERSION
#error "TOVRA_VERSION must be defined by the build"
#endif

namespace tovra::cli {

namespace {

std::unique_ptr<LedgerStore> Open(const std::string& path, bool for_writing) {
    try {
        return OpenLedger(path, for_writing);
    } catch (const LedgerError& e) {
        throw UsageError("--ledger: " + std::string(e.what()) +
                         (for_writing ? "; nothing was written (give another --ledger FILE)" : ""));
    }
}

}  // namespace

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

std::unique_ptr<LedgerStore> LedgerOptions::OpenForWriting() const {
    if (none) {
        return nullptr;
    }
    return Open(Path(), true);
}

std::unique_ptr<LedgerStore> LedgerOptions::OpenForReading() const {
    return Open(Path(), false);
}

std::string ToolName() {
    return std::string("tovra-rf ") + TOVRA_VERSION;
}

}  // namespace tovra::cli
