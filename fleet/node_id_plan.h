#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

#include "fleet/ledger.h"

namespace tovra {

// The node ids a provisioning run hands out: start, start + step, ... Continuing a ledger,
// it goes on after the last node id a provisioning write sent (last + step) when that is
// further than start, and never hands out a node id that a write in the ledger sent
// before. Node ids the module could never receive are passed over. Any thread.
class NodeIdPlan {
  public:
    // ledger: none to start afresh from start, ids used before or not (--reuse).
    NodeIdPlan(std::uint16_t start, std::uint16_t step, const LedgerContents* ledger,
               std::function<bool(std::uint16_t)> sendable);

    // The node id the next Take gives, if any: what the run announces.
    std::optional<std::uint16_t> Peek() const;
    // The next node id, or nothing when they have run out (past 65535).
    std::optional<std::uint16_t> Take();
    // A node id taken but never sent to a module: it goes out again first.
    void Return(std::uint16_t id);

  private:
    std::optional<std::uint16_t> Find(std::uint32_t& next) const;

    mutable std::mutex mutex_;
    std::uint32_t next_;
    const std::uint16_t step_;
    std::set<std::uint16_t> used_;
    std::set<std::uint16_t> returned_;
    std::function<bool(std::uint16_t)> sendable_;
};

}  // namespace tovra
