#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fleet/fleet_state.h"
#include "ledger/ledger_store.h"

namespace tovra {

// The node ids a provisioning run hands out: start, start + step, ..., each time the lowest
// the ledger does not show in use (a Write All carried it, or an open claim holds it), so a
// node id reserved for a module that was never written goes out again. Node ids the module
// could never receive are passed over.
class NodeIdPlan {
  public:
    NodeIdPlan(std::uint16_t start, std::uint16_t step,
               std::function<bool(std::uint16_t)> sendable);
    // Only these node ids, in their order (a group of a site plan): once each is in use,
    // none is left, and none_left says why a module gets none.
    NodeIdPlan(std::vector<std::uint16_t> ids, std::string none_left);

    // The next node id that is free in fleet; nothing when they have run out (past 65535,
    // or the list's end).
    std::optional<std::uint16_t> Next(const FleetState& fleet) const;
    // Why a module got no node id: "no node id left (the next one would pass 65535)".
    const std::string& NoneLeft() const { return none_left_; }

  private:
    const std::uint16_t start_;
    const std::uint16_t step_;
    std::function<bool(std::uint16_t)> sendable_;
    const bool listed_ = false;  // only ids_ go out
    const std::vector<std::uint16_t> ids_;
    const std::string none_left_;
};

// The latest record that gave node id id to a module: a claim, a Before record, or an
// outcome whose Write All went out. Nothing when the ledger holds none. Throws LedgerError.
std::optional<LedgerRecord> HolderOf(LedgerStore& store, std::uint16_t id, const WarningSink& warn);

// The node ids of a batch, one per port in order: start, start + step, ...; nothing when
// they would run past 65535.
std::optional<std::vector<std::uint16_t>> SteppedNodeIds(std::uint16_t start, std::uint16_t step,
                                                         std::size_t count);

}  // namespace tovra
