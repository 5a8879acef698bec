#include "fleet/fleet_state.h"

#include <algorithm>

#include "fleet/name_hash.h"

namespace tovra {

namespace {
constexpr std::size_t kNodeIds = 65536;
constexpr std::size_t kMergeAt = 4096;
}  // namespace

void NameHashes::Add(std::string_view name) {
    recent_.push_back(NameHash(name));
    if (recent_.size() >= kMergeAt) {
        sorted_.insert(sorted_.end(), recent_.begin(), recent_.end());
        std::sort(sorted_.begin(), sorted_.end());
        sorted_.erase(std::unique(sorted_.begin(), sorted_.end()), sorted_.end());
        recent_.clear();
    }
}

bool NameHashes::Contains(std::string_view name) const {
    const std::uint64_t h = NameHash(name);
    return std::binary_search(sorted_.begin(), sorted_.end(), h) ||
           std::find(recent_.begin(), recent_.end(), h) != recent_.end();
}

FleetState::FleetState()
    : sent_(kNodeIds, false), reserved_(kNodeIds, 0), given_back_(kNodeIds, false) {}

void FleetState::See(const LedgerRecord& r) {
    seen_.Add(r.stable_id);
    const bool provision = r.command == "provision";
    auto sent = [&](std::uint16_t id) {
        sent_[id] = true;
        if (provision) {
            last_provisioned_ = std::max(last_provisioned_.value_or(0), id);
        }
    };
    switch (r.stage) {
        case Stage::Claim:
            claimed_.Add(r.appearance);
            claimed_modules_[r.stable_id] = {r.attempt, r.station.empty() ? r.host : r.station,
                                             r.time, r.instant};
            if (r.node_id) {
                ++reserved_[*r.node_id];
                open_claims_[r.attempt] = *r.node_id;
            }
            break;
        case Stage::Before:
            // The Write All may have gone out: the node id counts from here on.
            if (r.node_id) {
                sent(*r.node_id);
            }
            // The claiming station is alive and about to write.
            if (const auto it = OpenClaimOfAttempt(r); it != claimed_modules_.end()) {
                it->second.last = std::max(it->second.last, r.instant);
            }
            break;
        case Stage::Outcome:
            if (const auto it = OpenClaimOfAttempt(r); it != claimed_modules_.end()) {
                claimed_modules_.erase(it);
            }
            if (const auto it = open_claims_.find(r.attempt); it != open_claims_.end()) {
                --reserved_[it->second];
                if (!r.write_sent) {
                    given_back_[it->second] = true;
                }
                open_claims_.erase(it);
            }
            if (r.write_sent && r.node_id) {
                sent(*r.node_id);
            }
            break;
        case Stage::Whole:
            if (r.write_sent && r.node_id) {
                sent(*r.node_id);
            }
            break;
    }
}

std::vector<std::uint16_t> FleetState::GivenBack() const {
    std::vector<std::uint16_t> ids;
    for (std::size_t id = 0; id < kNodeIds; ++id) {
        if (given_back_[id] && !Used(static_cast<std::uint16_t>(id))) {
            ids.push_back(static_cast<std::uint16_t>(id));
        }
    }
    return ids;
}

FleetState::OpenClaims::iterator FleetState::OpenClaimOfAttempt(const LedgerRecord& r) {
    const auto it = claimed_modules_.find(r.stable_id);
    return it != claimed_modules_.end() && it->second.attempt == r.attempt ? it
                                                                           : claimed_modules_.end();
}

const OpenClaim* FleetState::OpenClaimOn(const std::string& stable_id) const {
    const auto it = claimed_modules_.find(stable_id);
    return it != claimed_modules_.end() ? &it->second : nullptr;
}

bool FleetState::Used(std::uint16_t id) const {
    return sent_[id] || reserved_[id] > 0;
}

void FleetState::ForgetNodeIds() {
    std::fill(sent_.begin(), sent_.end(), false);
    std::fill(reserved_.begin(), reserved_.end(), 0);
    std::fill(given_back_.begin(), given_back_.end(), false);
    open_claims_.clear();
    last_provisioned_.reset();
}

}  // namespace tovra
