#pragma once

#include <stdexcept>
#include <string>

#include "cli/command.h"
#include "cli/command_options.h"
#include "fleet/ledger_record.h"

namespace tovra::cli {

// Where a command that compares settings (diff, pair) takes them from: a ledger record
// "FILE#N[:before|:after]" of an existing file, a profile file, or else a port.
enum class SourceKind { Record, Profile, Port };
// Throws UsageError for a record name with a bad number or part.
SourceKind KindOfSource(const std::string& source);

// A source that could not be read: a port that would not open or answer. The message names
// the source.
class SourceTrouble : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The settings a source gives, and which fields it gives (a profile leaves the rest out; a
// port and a record with its raw bytes give all). Ports are read with line's speed, parity
// and time-out. Throws UsageError for a bad profile or record, SourceTrouble for a port.
RecordedSettings LoadSettingsSource(const std::string& source, const CheckedPortOptions& line,
                                    RunContext& ctx);

}  // namespace tovra::cli
