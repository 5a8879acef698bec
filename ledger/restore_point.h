#pragma once

#include <cstdint>
#include <optional>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "ledger/ledger_record.h"

namespace tovra {

// A write that can be undone: the settings a module had before it.
struct RestorePoint {
    std::uint64_t number = 0;  // the record holding the settings from before
    std::string time;
    RecordedSettings before;
    std::string outcome;  // the write's result; "outcome unknown" when none was recorded
    // The write went out but its settings from before cannot be read (a damaged record):
    // nothing to write back. `number` is then its outcome's record.
    bool before_unreadable = false;
    std::string stable_id;  // whose settings they are; empty when the record does not say
    std::string port;
};

// Which write of a module to undo: the newest one at or before `at` (any instant when
// none), or with nth > 1 the one nth-newest.
struct RestoreQuery {
    std::string stable_id;
    std::optional<Instant> at;
    unsigned nth = 1;
};

// Finds the write to undo, record by record, keeping only what the answer needs. A write
// counts when its Write All went out (an attempt stopped before it is never one), its
// settings from before are recorded and differ
// from those after it (read back, or when it was never read back, those it carried), so
// that a write that changed nothing is never a restore point. Restores are passed over,
// so that a second restore does not undo the first. A write whose outcome was never
// recorded (power cut, kill -9) counts with its settings from before. A write that went out
// whose settings from before are unreadable counts too, marked before_unreadable, so that
// an older write is never undone in its place.
class RestorePointFinder {
  public:
    explicit RestorePointFinder(RestoreQuery query) : query_(std::move(query)) {}
    void See(const LedgerRecord& record);
    // After the last record.
    std::optional<RestorePoint> Found();

  private:
    struct Pending {
        RestorePoint point;
        Instant instant;
        std::optional<RecordedSettings> intended;
    };
    void Settle(Pending pending, const std::optional<RecordedSettings>& after,
                const std::string& outcome);

    RestoreQuery query_;
    std::unordered_map<std::string, Pending> pending_;  // Before records awaiting an outcome
    // The nth newest so far, by record number: a heap of at most nth, oldest on top.
    struct Newer {
        bool operator()(const RestorePoint& a, const RestorePoint& b) const {
            return a.number > b.number;
        }
    };
    std::priority_queue<RestorePoint, std::vector<RestorePoint>, Newer> newest_;
};

}  // namespace tovra
