#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "fleet/fleet_state.h"
#include "fleet/ledger_store.h"
#include "fleet/node_id_plan.h"
#include "fleet/port_writer.h"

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
// outcome. A dry run records nothing, nor does a write without a store. False when the
// outcome could not be recorded, with the reason in error.
bool WriteRecorded(const WritePlan& plan, const WriteHooks& hooks, PortResult& result,
                   LedgerStore* store, const RecordedAs& as, std::string& error);

// A provisioning station's hold on a module before it opens the port: this appearance of
// the port and the next free node id, reserved in the store under its exclusive lock, so
// that no other station on this computer writes the module or hands out the node id.
struct Claim {
    enum class Kind {
        Taken,      // ours: node_id and attempt hold it
        Elsewhere,  // another station took this appearance of the port first
        NoneLeft,   // no free node id up to 65535
    };
    Kind kind = Kind::NoneLeft;
    std::uint16_t node_id = 0;
    std::string attempt;
    bool seen_before = false;  // the module is in the ledger already
};
struct ClaimRequest {
    RecordedAs as;
    std::string port;
    std::string appearance;  // the same for every station that sees this plugging-in
};
// fleet is the station's view of the store, brought up to date while the lock is held.
// Throws LedgerError.
Claim ClaimModule(LedgerStore& store, FleetState& fleet, const NodeIdPlan& plan,
                  const ClaimRequest& request, const WarningSink& warn);

}  // namespace tovra
