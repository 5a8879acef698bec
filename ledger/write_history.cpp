#include "ledger/write_history.h"

#include <algorithm>

#include "ledger/ledger_store.h"

namespace tovra {

namespace {

// How strongly a stage names the write: the settings from before first, as restore cites
// them.
int NamingRank(Stage stage) {
    switch (stage) {
        case Stage::Before:
        case Stage::Whole:
            return 3;
        case Stage::Outcome:
            return 2;
        case Stage::Claim:
            return 1;
    }
    return 0;
}

void NameBy(WriteSummary& w, const LedgerRecord& r) {
    w.number = r.number;
    w.time = r.time;
    w.instant = r.instant;
}

}  // namespace

void WriteHistory::See(const LedgerRecord& r) {
    WriteSummary fresh;
    WriteSummary& w = r.attempt.empty() ? fresh : attempts_[r.attempt];
    const bool first = w.records.empty();
    if (first || NamingRank(r.stage) > NamingRank(w.stage)) {
        NameBy(w, r);
        w.stage = r.stage;
    }
    w.records.push_back(r.number);
    if (!r.station.empty()) {
        w.station = r.station;
    } else if (w.station.empty()) {
        w.station = r.host;
    }
    w.tool = r.tool;
    w.command = r.command;
    if (!r.port.empty()) {
        w.port = r.port;
    }
    if (!r.stable_id.empty()) {
        w.stable_id = r.stable_id;
    }
    if (r.node_id) {
        w.node_id = r.node_id;
    }
    if (r.before) {
        w.before = r.before;
    }
    if (r.intended && !w.after) {
        w.after = r.intended;
    }
    if (r.after) {
        w.after = r.after;
    }
    switch (r.stage) {
        case Stage::Claim:
            if (w.result.empty()) {
                w.result = "claimed";
            }
            break;
        case Stage::Before:
            if (w.result.empty() || w.result == "claimed") {
                w.result = "outcome unknown";
            }
            break;
        case Stage::Outcome:
        case Stage::Whole:
            w.result = r.result;
            w.reason = r.reason;
            break;
    }
    if (r.attempt.empty()) {
        single_.push_back(std::move(fresh));
    }
}

std::vector<WriteSummary> WriteHistory::Writes() const {
    std::vector<WriteSummary> all = single_;
    for (const auto& [attempt, w] : attempts_) {
        all.push_back(w);
    }
    std::sort(all.begin(), all.end(),
              [](const WriteSummary& a, const WriteSummary& b) { return a.number < b.number; });
    return all;
}

std::vector<LedgerRecord> AttemptOf(LedgerStore& store, std::uint64_t number,
                                    const WarningSink& warn) {
    std::optional<LedgerRecord> named;
    store.Scan(
        {},
        [&](const LedgerRecord& r) {
            if (r.number == number) {
                named = r;
            }
        },
        warn);
    if (!named) {
        return {};
    }
    if (named->attempt.empty()) {
        return {*named};
    }
    std::vector<LedgerRecord> records;
    store.Scan(
        {},
        [&](const LedgerRecord& r) {
            if (r.attempt == named->attempt) {
                records.push_back(r);
            }
        },
        [](const std::string&) {});
    return records;
}

}  // namespace tovra
