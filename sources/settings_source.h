#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "fleet/port_writer.h"
#include "ledger/ledger_choice.h"

namespace tovra {

// Where a command that compares settings (diff, pair) takes them from: a ledger record
// "LEDGER#N[:before|:after]" of an existing file or a database, "#N" of the ledger in use
// (ledger's --ledger, TOVRA_RF_LEDGER), a profile file, or else a port.
enum class SourceKind { Record, Profile, Port };
// Throws InputError for a record name with a bad number or part.
SourceKind KindOfSource(const std::string& source, const LedgerChoice& ledger);

// A source that could not be read: a port that would not open or answer. The message names
// the source; the hint says what to try next (FailureHint), or is empty.
class SourceTrouble : public std::runtime_error {
  public:
    explicit SourceTrouble(const std::string& what, std::string hint = {})
        : std::runtime_error(what), hint_(std::move(hint)) {}
    const std::string& Hint() const { return hint_; }

  private:
    std::string hint_;
};

// How ports are read: the line's speed, parity, time-out and trace; notes go to
// diagnostics, and stop ends every wait.
struct SourceReading {
    PortAccess line;
    Diagnostics& diagnostics;
    const StopSource& stop;
};

// The settings a source gives, and which fields it gives (a profile leaves the rest out; a
// port and a record with its raw bytes give all). Ports are read with line's speed, parity
// and time-out. Throws InputError for a bad profile or record, SourceTrouble for a port.
RecordedSettings LoadSettingsSource(const std::string& source, const SourceReading& line,
                                    const LedgerChoice& ledger, const WarningSink& warn);

// A port's settings by a Read All, with line's speed, parity and time-out. Throws
// SourceTrouble naming the port when it will not open or answer.
RecordedSettings ReadPortSettings(const std::string& port, const SourceReading& line);

}  // namespace tovra
