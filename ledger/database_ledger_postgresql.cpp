#include <string>
#include <type_traits>

#include "ledger/database_module.h"
#include "ledger/ledger_name.h"
#include "ledger/pg_ledger.h"

#ifndef TOVRA_VERSION
#error "TOVRA_VERSION must be defined by the build"
#endif

// The PostgreSQL store's module: its one entry, seen from outside (the rest is hidden).
extern "C" __attribute__((visibility("default"))) tovra::LedgerStore* tovra_open_database_ledger(
    const char* version, const std::string& uri, const std::string& fleet) {
    // The program and the module share classes (LedgerStore, LedgerRecord): both must be
    // built from the same sources.
    if (version == nullptr || std::string(version) != TOVRA_VERSION) {
        throw tovra::LedgerError(tovra::RedactedLedgerName(uri) + ": the PostgreSQL ledger's " +
                                 "module is of tovra-rf " + TOVRA_VERSION + ", this program is " +
                                 (version != nullptr ? version : "unknown") +
                                 "; install both from one package");
    }
    return new tovra::PgLedger(uri, fleet, std::string("tovra-rf ") + TOVRA_VERSION);
}

// The program checks the entry's type where it looks it up.
static_assert(std::is_same_v<decltype(&tovra_open_database_ledger), tovra::DatabaseModuleEntry>);
