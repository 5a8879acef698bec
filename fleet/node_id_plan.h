#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "fleet/fleet_state.h"

namespace tovra {

// The node ids a provisioning run hands out: start, start + step, ... Continuing a ledger,
// it goes on after the last node id a provisioning write carried (last + step) when that
// is further than start, and never hands out a node id the ledger shows in use. A node id
// reserved for a module that was never written goes out again first. Node ids the module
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

// The node ids of a batch, one per port in order: start, start + step, ...; nothing when
// they would run past 65535.
std::optional<std::vector<std::uint16_t>> SteppedNodeIds(std::uint16_t start, std::uint16_t step,
                                                         std::size_t count);

}  // namespace tovra
