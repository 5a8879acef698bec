#pragma once

#include <memory>
#include <string>

#include "fleet/ledger_store.h"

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
    // The ledger a writing run records in, opened; nothing with --no-ledger. Throws
    // UsageError when it cannot be a ledger or cannot be opened: then no module is touched.
    std::unique_ptr<LedgerStore> OpenForWriting() const;
    // The ledger to read. Throws UsageError when the name cannot be a ledger (a FIFO, a
    // device, a directory).
    std::unique_ptr<LedgerStore> OpenForReading() const;
};

// The tool as the ledger names it: "tovra-rf 1.0.0".
std::string ToolName();

}  // namespace tovra::cli
