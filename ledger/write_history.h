#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ledger/ledger_record.h"
#include "ledger/ledger_store.h"

namespace tovra {

// One write as a reader sees it: the stages of an attempt (claim, before, outcome) taken
// together, named by the record that holds its settings from before, the number restore
// and diff cite (the outcome's, or the claim's, for an attempt that never got so far).
struct WriteSummary {
    std::uint64_t number = 0;
    Stage stage = Stage::Whole;  // of that record
    std::string time;
    Instant instant{};
    std::string station;  // the claim's "HOST:PID", else the host
    std::string tool;
    std::string command;
    std::string port;
    std::string stable_id;
    std::optional<std::uint16_t> node_id;
    std::string result;  // the outcome's; "outcome unknown" without one, "claimed" for a claim
    std::string reason;
    std::optional<RecordedSettings> before;
    std::optional<RecordedSettings> after;  // read back, else what the Write All carried
    std::vector<std::uint64_t> records;     // every record of the attempt, in order
};

// Collects writes record by record, keeping one summary per attempt.
class WriteHistory {
  public:
    void See(const LedgerRecord& record);
    // Every write seen, by number.
    std::vector<WriteSummary> Writes() const;

  private:
    std::unordered_map<std::string, WriteSummary> attempts_;
    std::vector<WriteSummary> single_;  // records of no attempt (older ledgers' Whole)
};

// The records of the attempt record number belongs to, in order; empty when the store
// holds no record number. Throws LedgerError.
std::vector<LedgerRecord> AttemptOf(LedgerStore& store, std::uint64_t number,
                                    const WarningSink& warn);

}  // namespace tovra
