#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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

    // The next node id that is free in fleet; nothing when they have run out (past 65535).
    std::optional<std::uint16_t> Next(const FleetState& fleet) const;

  private:
    const std::uint16_t start_;
    const std::uint16_t step_;
    std::function<bool(std::uint16_t)> sendable_;
};

// The latest record that gave node id id to a module: a claim, a Before record, or an
// outcome whose Write All went out. Nothing when the ledger holds none. Throws LedgerError.
std::optional<LedgerRecord> HolderOf(LedgerStore& store, std::uint16_t id, const WarningSink& warn);

// The node ids of a batch, one per port in order: start, start + step, ...; nothing when
// they would run past 65535.
std::optional<std::vector<std::uint16_t>> SteppedNodeIds(std::uint16_t start, std::uint16_t step,
                                                         std::size_t count);

}  // namespace tovra
