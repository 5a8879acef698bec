#pragma once

#include <optional>
#include <string>
#include <utility>

#include "fleet/ledger.h"
#include "fleet/port_writer.h"

namespace tovra {

// What a write records about itself besides its result.
struct RecordedAs {
    RecordedAs(std::string tool_, std::string command_, std::string stable_id_,
               std::optional<bool> seen_before_ = std::nullopt)
        : tool(std::move(tool_)),
          command(std::move(command_)),
          stable_id(std::move(stable_id_)),
          seen_before(seen_before_) {}

    std::string tool;     // the program and its version: "tovra-rf 1.0.0"
    std::string command;  // "write", "restore", "provision"
    std::string stable_id;
    std::optional<bool> seen_before;
};

// Runs the write of result.port (PortWriter) and, unless it is a dry run or there is no
// ledger, appends its record: the settings it replaced, what it read back, its outcome.
// False when the record could not be written, with the reason in error.
bool WriteRecorded(const WritePlan& plan, const WriteHooks& hooks, PortResult& result,
                   LedgerWriter* ledger, const RecordedAs& as, std::string& error);

}  // namespace tovra
