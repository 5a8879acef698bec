#pragma once

#include <memory>
#include <string>

#include "cli/console.h"
#include "fleet/ledger.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace tovra::cli {

// --ledger FILE (and, where writing, --no-ledger) as typed.
struct LedgerOptions {
    std::string path;
    bool none = false;
    CLI::Option* path_option = nullptr;

    // With may_skip, --no-ledger is offered too.
    void Add(CLI::App& app, bool may_skip);
    // The ledger named, or the default one. Throws UsageError when there is none.
    std::string Path() const;
    // The ledger a writing run records its backups in, opened; nothing with --no-ledger.
    // Throws UsageError when it cannot be opened: then no module is touched.
    std::unique_ptr<LedgerWriter> OpenForWriting() const;
};

// Appends the attempt's record; on failure says so on the error stream and returns false.
bool RecordAttempt(LedgerWriter* ledger, const Attempt& attempt, Console& console);

}  // namespace tovra::cli
