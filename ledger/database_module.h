#pragma once

#include <string>
#include <vector>

#include "ledger/ledger_store.h"

namespace tovra {

// The PostgreSQL store is a module of its own, opened the first time a database's URI is
// (see OpenDatabaseLedger): the programs load libpq only then. Its one entry makes the
// store, or throws LedgerError; it refuses a program of another version, whose classes may
// be laid out differently.
inline constexpr const char* kDatabaseModuleFile = "tovra-rf-postgresql.so";
inline constexpr const char* kDatabaseModuleEntry = "tovra_open_database_ledger";
using DatabaseModuleEntry = LedgerStore* (*)(const char* version, const std::string& uri,
                                             const std::string& fleet);

// Where the module is looked for, in order: the directory TOVRA_RF_MODULE_PATH names (the
// tests' build tree, a program moved away from its module), the program's own directory,
// and lib/tovra-rf beside the program's directory (bin/ once installed, cli/ or app/ in the
// build tree).
std::vector<std::string> DatabaseModuleDirs();

// The entry of the module in the first of dirs that holds one; the module stays loaded.
// Throws LedgerError naming the ledger (redacted) and what is missing: the module, or a
// library it needs (libpq).
DatabaseModuleEntry LoadDatabaseModule(const std::string& uri,
                                       const std::vector<std::string>& dirs);

}  // namespace tovra
