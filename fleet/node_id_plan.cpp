/*
 * Picks node ids for a provisioning run and finds who was given one. Next either walks a fixed
 * list or steps from start_ by step_. It returns the first id the fleet does not show as used and
 * that sendable_ accepts, if set. HolderOf scans the ledger for the latest record that gave an id
 * out. SteppedNodeIds lays out a batch's ids in advance.
 */
#include "fleet/node_id_plan.h"

#include <algorithm>
#include <utility>

namespace tovra {

NodeIdPlan::NodeIdPlan(std::uint16_t start, std::uint16_t step,
                       std::function<bool(std::uint16_t)> sendable)
    : start_(start),
      step_(std::max<std::uint16_t>(step, 1)),
      sendable_(std::move(sendable)),
      none_left_("no node id left (the next one would pass 65535)") {}

NodeIdPlan::NodeIdPlan(std::vector<std::uint16_t> ids, std::string none_left)
    : start_(0), step_(1), listed_(true), ids_(std::move(ids)), none_left_(std::move(none_left)) {}

std::optional<std::uint16_t> NodeIdPlan::Next(const FleetState& fleet) const {
    if (listed_) {
        for (const std::uint16_t id : ids_) {
            if (!fleet.Used(id)) {
                return id;
            }
        }
        return std::nullopt;
    }
    // The lowest free one from the start: a node id a claim gave back goes out again first.
    for (std::uint32_t next = start_; next <= 65535; next += step_) {
        const auto candidate = static_cast<std::uint16_t>(next);
        if (!fleet.Used(candidate) && (!sendable_ || sendable_(candidate))) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<LedgerRecord> HolderOf(LedgerStore& store, std::uint16_t id,
                                     const WarningSink& warn) {
    std::optional<LedgerRecord> holder;
    store.Scan(
        {},
        [&](const LedgerRecord& r) {
            if (r.node_id != id) {
                return;
            }
            // An Outcome record counts only if its Write All went out; holder is overwritten on
            // each match, so the last match in scan order is returned.
            const bool gave = r.stage == Stage::Claim || r.stage == Stage::Before || r.write_sent;
            if (gave) {
                holder = r;
            }
        },
        warn);
    return holder;
}

std::optional<std::vector<std::uint16_t>> SteppedNodeIds(std::uint16_t start, std::uint16_t step,
                                                         std::size_t count) {
    std::vector<std::uint16_t> ids;
    for (std::size_t i = 0; i < count; ++i) {
        // Widened to 64 bits so start + step * i cannot wrap before the check: start 65000, step
        // 100, count 7 reaches 65600 at i = 6 and gives nothing.
        const std::uint64_t id = start + static_cast<std::uint64_t>(step) * i;
        if (id > 65535) {
            return std::nullopt;
        }
        ids.push_back(static_cast<std::uint16_t>(id));
    }
    return ids;
}

}  // namespace tovra
