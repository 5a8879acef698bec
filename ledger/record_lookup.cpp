#include "ledger/record_lookup.h"

namespace tovra {

void AttemptLookup::See(const LedgerRecord& r) {
    if (result_.found) {
        if (!attempt_.empty() && r.attempt == attempt_) {
            Take(r);
        }
        return;
    }
    if (r.number != number_) {
        // Only attempts still open can hold record N's settings from before.
        if (r.stage == Stage::Before && r.before) {
            befores_[r.attempt] = {*r.before, r.time};
        } else if (r.stage == Stage::Outcome) {
            befores_.erase(r.attempt);
        }
        return;
    }
    result_.found = true;
    result_.stable_id = r.stable_id;
    result_.port = r.port;
    attempt_ = r.attempt;
    if (const auto it = befores_.find(attempt_); it != befores_.end() && !attempt_.empty()) {
        result_.before = it->second.settings;
        result_.time = it->second.time;
    }
    befores_.clear();
    Take(r);
}

void AttemptLookup::Take(const LedgerRecord& r) {
    if (r.before) {
        result_.before = r.before;
        result_.time = r.time;
    }
    if (r.stage == Stage::Outcome || r.stage == Stage::Whole) {
        result_.result = r.result;
    }
    if (r.after) {
        result_.after = r.after;
    }
}

}  // namespace tovra
