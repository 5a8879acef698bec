#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fleet/append_file.h"
#include "fleet/port_writer.h"

namespace tovra {

// The ledger: JSON Lines, one record per module and attempt, only ever appended to. See
// the user guide for its keys.

// $XDG_STATE_HOME/tovra-rf/ledger.jsonl (~/.local/state/...), %LOCALAPPDATA% on Windows;
// empty when there is no such place.
std::string DefaultLedgerPath();

// "2025-03-01T10:04:05.123Z".
std::string UtcTimestamp(std::chrono::system_clock::time_point t);

// "tovra-rf <version>": the command-line tool as the ledger names it.
std::string CommandLineToolName();

// One attempt to write a module, as the ledger records it.
struct Attempt {
    std::string command;  // "write", "restore", "provision"
    std::string stable_id;
    const PortResult& result;
    std::optional<bool> seen_before = std::nullopt;  // provision: this adapter was in before
    std::string tool = CommandLineToolName();        // the program that wrote, and its version
};
nlohmann::ordered_json LedgerRecord(const Attempt& attempt);

// The ledger a run appends to; shared by its threads.
class LedgerWriter {
  public:
    bool Open(const std::string& path);  // false with Error()
    bool Append(const nlohmann::ordered_json& record);
    const std::string& Path() const { return path_; }
    std::string Error() const { return file_.Error(); }

  private:
    std::string path_;
    AppendFile file_;
};

struct LedgerEntry {
    std::size_t number;  // its line, from 1: what ledger.jsonl#N names
    nlohmann::json record;
};
struct LedgerContents {
    std::vector<LedgerEntry> entries;
    std::vector<std::string> warnings;  // lines passed over, and why
};
// Every record of the ledger. A last line without its line end is another writer's
// record in the making (or what a crash left) and is passed over with a warning, as is a
// line that is not a JSON object. A ledger that does not exist is empty; one that cannot
// be read throws InputError.
LedgerContents ReadLedger(const std::string& path);

}  // namespace tovra
