#pragma once

#include <optional>
#include <string>

#include "fleet/ledger.h"
#include "fleet/port_writer.h"

namespace tovra {

// What a write records about itself besides its result.
struct RecordedAs {
    std::string command;  // "write", "restore", "provision"
    std::string stable_id;
    std::optional<bool> seen_before = std::nullopt;
};

// Runs the write of result.port (PortWriter) and, unless it is a dry run or there is no
// ledger, appends its record: the settings it replaced, what it read back, its outcome.
// False when the record could not be written, with the reason in error.
bool WriteRecorded(const WritePlan& plan, const WriteHooks& hooks, PortResult& result,
                   LedgerWriter* ledger, const RecordedAs& as, std::string& error);

}  // namespace tovra
