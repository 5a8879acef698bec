#include "ledger/restore_point.h"

namespace tovra {

namespace {

RestorePoint PointOf(const LedgerRecord& r) {
    RestorePoint point;
    point.number = r.number;
    point.time = r.time;
    point.stable_id = r.stable_id;
    point.port = r.port;
    return point;
}

}  // namespace

void RestorePointFinder::See(const LedgerRecord& r) {
    if (r.stable_id != query_.stable_id || r.command == "restore") {
        return;
    }
    switch (r.stage) {
        case Stage::Claim:
            return;
        case Stage::Before:
            if (r.before) {
                RestorePoint point = PointOf(r);
                point.before = *r.before;
                pending_[r.attempt] = {std::move(point), r.instant, r.intended};
            }
            return;
        case Stage::Outcome: {
            const auto it = pending_.find(r.attempt);
            if (it == pending_.end()) {
                if (r.write_sent) {
                    // Its Before record was there (nothing is sent without it) but could
                    // not be read.
                    RestorePoint point = PointOf(r);
                    point.before_unreadable = true;
                    Settle({std::move(point), r.instant, std::nullopt}, std::nullopt, r.result);
                }
                return;
            }
            Pending pending = std::move(it->second);
            pending_.erase(it);
            if (!r.write_sent) {
                return;  // stopped before its Write All: the module still holds "before"
            }
            Settle(std::move(pending), r.after, r.result);
            return;
        }
        case Stage::Whole:
            if (r.write_sent && r.before) {
                RestorePoint point = PointOf(r);
                point.before = *r.before;
                Settle({std::move(point), r.instant, std::nullopt}, r.after, r.result);
            }
            return;
    }
}

void RestorePointFinder::Settle(Pending pending, const std::optional<RecordedSettings>& after,
                                const std::string& outcome) {
    const std::optional<RecordedSettings>& then = after ? after : pending.intended;
    if (then && !pending.point.before_unreadable && SameSettings(pending.point.before, *then)) {
        return;  // changed nothing
    }
    if (query_.at && pending.instant > *query_.at) {
        return;
    }
    pending.point.outcome = outcome;
    newest_.push(std::move(pending.point));
    if (newest_.size() > query_.nth) {
        newest_.pop();
    }
}

std::optional<RestorePoint> RestorePointFinder::Found() {
    // Writes whose outcome never came count as they are.
    for (auto& [attempt, pending] : pending_) {
        Settle(std::move(pending), std::nullopt, "outcome unknown");
    }
    pending_.clear();
    if (newest_.size() < query_.nth) {
        return std::nullopt;
    }
    return newest_.top();
}

}  // namespace tovra
