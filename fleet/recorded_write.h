#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "fleet/fleet_state.h"
#include "fleet/node_id_plan.h"
#include "fleet/port_writer.h"
#include "ledger/ledger_store.h"

namespace tovra {

// What a write records about itself besides its result.
struct RecordedAs {
    RecordedAs(std::string tool_, std::string command_, std::string stable_id_)
        : tool(std::move(tool_)), command(std::move(command_)), stable_id(std::move(stable_id_)) {}

    std::string tool;     // the program and its version: "tovra-rf 1.0.0"
    std::string command;  // "write", "restore", "provision"
    std::string stable_id;
    std::optional<bool> seen_before;
    std::string attempt;  // a claim's, whose write this is; empty for a new attempt
};

// A new attempt's id: 16 hex digits, random.
std::string NewAttemptId();

// The records of one attempt, stamped now on this computer.
LedgerRecord BeforeRecord(const RecordedAs& as, const std::string& attempt, const PortResult& r);
// staged: its Before record is in the ledger (then the settings from before are not
// repeated).
LedgerRecord OutcomeRecord(const RecordedAs& as, const std::string& attempt, const PortResult& r,
                           bool staged);

// Runs the write of result.port (PortWriter) and records it in the store: before the Write
// All goes out, the settings read and those about to be written (when that record cannot
// be made, nothing is written and the port fails with the reason); afterwards the
// outcome. A dry run records nothing, nor does a write without a store, nor one whose port
// never opened (unless a claim began the attempt: its outcome ends the claim). False when the
// outcome could not be recorded, with the reason in error.
bool WriteRecorded(const WritePlan& plan, const WriteHooks& hooks, PortResult& result,
                   LedgerStore* store, const RecordedAs& as, std::string& error);

// A provisioning station's hold on a module before it opens the port: this appearance of
// the port, the module itself (by its stable id) and the next free node id, reserved in the
// store under its exclusive lock, so that no other station sharing the store writes the
// module or hands out the node id.
struct Claim {
    enum class Kind {
        Taken,      // ours: node_id and attempt hold it
        Elsewhere,  // another station took this appearance of the port first
        Busy,       // another station is writing the module: held_by, held_since
        NoneLeft,   // no free node id up to 65535
    };
    Kind kind = Kind::NoneLeft;
    std::uint16_t node_id = 0;
    std::string attempt;
    bool seen_before = false;  // the module is in the ledger already
    std::string held_by;       // Busy: the station, "HOST:PID"
    std::string held_since;    // Busy: when it claimed the module
};
struct ClaimRequest {
    RecordedAs as;
    std::string port;
    std::string appearance;  // the same for every station that sees this plugging-in
    // The stable id names this module on every computer (a USB serial number, a simulated
    // module), not a place on this one (a USB socket, /dev/ttyS0): then another station's
    // open claim on it holds this one back.
    bool module_identity = false;
    std::string station = {};  // who claims; this process (StationName) when empty
};

// How long a claim on a module holds other stations back without a sign of life: from the
// claim, or from its Before record once the write is about to go out. Far longer than a
// read, write and verify take; after it, a station that died mid-write no longer blocks
// the module.
inline constexpr std::chrono::seconds kClaimHold{60};
// fleet is the station's view of the store, brought up to date while the lock is held.
// Throws LedgerError.
Claim ClaimModule(LedgerStore& store, FleetState& fleet, const NodeIdPlan& plan,
                  const ClaimRequest& request, const WarningSink& warn);

}  // namespace tovra
