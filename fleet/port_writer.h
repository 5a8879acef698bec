#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fleet/diagnostics.h"
#include "fleet/module_session.h"
#include "protocol/module_settings.h"
#include "protocol/settings_field.h"
#include "settings/settings_change.h"

namespace tovra {

// The one write path of the tool, used by write, restore and provision: read the module,
// refuse a read that makes no sense and settings it could never receive, write, read back
// and compare.

// Where a port's write got to; what a summary and the JSON report.
enum class PortState {
    Waiting,
    Reading,
    Writing,    // the Write All is on its way
    Verifying,  // it was answered; reading back
    Verified,
    Written,  // with --no-verify
    DryRun,
    Failed,
    Interrupted,
};

// Why a write failed, for a front end that branches on it; the error holds the words.
enum class WriteFailure {
    None,
    CannotOpen,
    TimedOut,          // a request had no reply in time
    RequestFailed,     // a request failed otherwise: sent in part, a broken or foreign reply
    ImplausibleRead,   // the settings read make no sense; nothing was written
    Unsendable,        // the settings cannot be sent; the error ends "Nothing was written."
    LineCannotFollow,  // a socket:// line cannot follow the module's new UART
    Declined,          // asked before the Write All (a claim, the ledger), the answer was no
    Mismatch,          // read back differs
    Interrupted,       // a stop cut it short
    LedgerUnusable,    // the ledger cannot be opened; the error ends "Nothing was written."
    NoRestorePoint,    // an undo found no settings from before to write back
    Internal,
};

struct PortResult {
    std::string port;
    std::optional<std::uint16_t> node_id;  // planned by --node-id-step or the change
    PortState state = PortState::Waiting;
    bool opened = false;          // the port opened: the module may have heard something
    bool write_sent = false;      // a Write All went out: the module may hold new settings
    bool write_answered = false;  // and the module answered it
    bool refused = false;         // the settings cannot be sent at all; nothing was written
    std::string error;
    // Why, with state Failed or Interrupted; None where a front end failed the port for a
    // reason of its own.
    WriteFailure failure = WriteFailure::None;
    std::string detail;  // why a write was not verified, when it was not asked for
    std::vector<Field> mismatched;
    bool have_settings = false;
    ModuleSettings read{};    // the first Read All's reply as decoded
    ModuleSettings before{};  // as the window would hold it after reading
    ModuleSettings target{};
    std::string frame;
    bool have_after = false;
    ModuleSettings after{};  // the read-back that verified the write

    bool Ok() const {
        return state == PortState::Verified || state == PortState::Written ||
               state == PortState::DryRun;
    }
};

// How a port is reached: the computer side of the line and how long to wait for replies.
struct PortAccess {
    LineSettings line;
    std::chrono::milliseconds timeout{3000};
    bool trace = false;  // every frame to the diagnostics
};

struct WritePlan {
    PortAccess port;
    SettingsChange change;
    bool verify = true;
    bool dry_run = false;
    bool force = false;
};

// What a write tells and is told while it runs.
struct WriteHooks {
    Diagnostics& diagnostics;
    const StopSource& stop;  // ends every wait
    // Test seam: called after the Write All was answered, before the read-back.
    std::function<void(const std::string& port)> before_verify = {};
    // Each step of the port ("reading", "writing node id 7", ...), as it is entered.
    std::function<void(const PortResult& result, const std::string& step)> progress = {};
};

// Asked just before the Write All goes out; a reason stops the write, and nothing is
// written. Where the settings from before are recorded.
using WriteGate = std::function<std::optional<std::string>(const PortResult& result)>;

// Runs the write of one port's result.port, filling in the result as it goes.
class PortWriter {
  public:
    PortWriter(const WritePlan& plan, const WriteHooks& hooks, PortResult& result,
               WriteGate gate = {});
    void Run();
    void Fail(const std::string& error, WriteFailure failure);

  private:
    void Fail(const std::string& error, const Reply& reply);
    void Enter(PortState state, const std::string& step);
    void Progress(const std::string& step);

    const WritePlan& plan_;
    const WriteHooks& hooks_;
    PortResult& result_;
    WriteGate gate_;
};

// "verified", "written", "dry_run", "interrupted" or "failed".
const char* StateKey(PortState state);

// What came of a write, as the ledger records it: "ok" (read back and verified), "not
// verified" (answered, but not read back), "no reply" (the Write All went out and nothing
// proved it arrived), "failed", "interrupted"; and the reason.
struct WriteOutcome {
    std::string result;
    std::string reason;
};
WriteOutcome OutcomeOf(const PortResult& result);

}  // namespace tovra
