#include "cli/ledger_options.h"

#include <CLI/CLI.hpp>
#include <cstdlib>

#include "cli/usage_error.h"

#ifndef TOVRA_VERSION
#error "TOVRA_VERSION must be defined by the build"
#endif

namespace tovra::cli {

std::unique_ptr<LedgerStore> OpenLedgerNamed(const std::string& name, bool for_writing,
                                             const std::string& fleet, bool may_wait) {
    try {
        return OpenLedger(name, for_writing, fleet);
    } catch (const LedgerError& e) {
        if (may_wait && dynamic_cast<const LedgerUnreachable*>(&e) != nullptr) {
            throw;
        }
        const bool database = IsDatabaseLedger(name);
        throw UsageError("--ledger: " + std::string(e.what()) +
                         (for_writing ? std::string("; nothing was written") +
                                            (database ? "" : " (give another --ledger FILE)")
                                      : std::string()));
    }
}

void LedgerOptions::Add(CLI::App& app, bool may_skip) {
    path_option = app.add_option("--ledger", path,
                                 "The ledger of every write: a JSON Lines file, or a "
                                 "PostgreSQL database (postgresql://...) that several stations "
                                 "share; default $TOVRA_RF_LEDGER, else "
                                 "$XDG_STATE_HOME/tovra-rf/ledger.jsonl")
                      ->type_name("FILE|URI");
    fleet_option = app.add_option("--fleet", fleet,
                                  "The fleet in a database ledger whose records and node ids "
                                  "these are (default \"default\")")
                       ->type_name("NAME");
    if (may_skip) {
        app.add_flag("--no-ledger", none,
                     "Record nothing: no backup of the settings this write replaces");
    }
}

std::string LedgerOptions::Path() const {
    std::string name;
    if (path_option != nullptr && path_option->count() > 0) {
        if (path.empty()) {
            throw UsageError("--ledger: must name a file or a database (got an empty name)");
        }
        name = path;
    } else if (const char* env = std::getenv("TOVRA_RF_LEDGER"); env != nullptr && *env != 0) {
        name = env;
    } else {
        name = DefaultLedgerPath();
        if (name.empty()) {
            throw UsageError(
                "--ledger: no place for the ledger (neither XDG_STATE_HOME nor HOME is set); "
                "give --ledger FILE");
        }
    }
    if (fleet_option != nullptr && fleet_option->count() > 0) {
        if (!IsDatabaseLedger(name)) {
            throw UsageError("--fleet: goes with a database ledger (--ledger postgresql://...); " +
                             name + " is a file, a fleet of its own");
        }
        if (fleet.empty()) {
            throw UsageError("--fleet: must name a fleet (got an empty name)");
        }
    }
    return name;
}

std::string LedgerOptions::ShownName() const {
    return RedactedLedgerName(Path());
}

std::unique_ptr<LedgerStore> LedgerOptions::OpenForWriting() const {
    if (none) {
        return nullptr;
    }
    return OpenLedgerNamed(Path(), true, fleet);
}

std::unique_ptr<LedgerStore> LedgerOptions::OpenForWaiting() const {
    return OpenLedgerNamed(Path(), true, fleet, true);
}

std::unique_ptr<LedgerStore> LedgerOptions::OpenForReading() const {
    return OpenLedgerNamed(Path(), false, fleet);
}

std::string ToolName() {
    return std::string("tovra-rf ") + TOVRA_VERSION;
}

}  // namespace tovra::cli
