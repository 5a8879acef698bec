#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "ledger/ledger_record.h"

namespace tovra {

// One attempt's settings, found by any of its records' numbers: what FILE#N names.
struct AttemptSettings {
    bool found = false;     // a record numbered N was seen
    std::string stable_id;  // of the module record N was written to; empty when not given
    std::string port;
    std::optional<RecordedSettings> before;
    std::optional<RecordedSettings> after;
    std::string time;    // of its settings from before, as a restore point cites it
    std::string result;  // its outcome's ("ok", "failed", ...); empty when none was seen
};

// Collects them record by record: the records of the attempt that holds record N may come
// before it (its settings from before) and after it (its outcome).
class AttemptLookup {
  public:
    explicit AttemptLookup(std::uint64_t number) : number_(number) {}
    void See(const LedgerRecord& record);
    const AttemptSettings& Result() const { return result_; }

  private:
    void Take(const LedgerRecord& record);

    std::uint64_t number_;
    std::string attempt_;  // of record N, once seen
    AttemptSettings result_;
    // Settings from before of attempts not yet settled, and their time, until record N is seen.
    struct Before {
        RecordedSettings settings;
        std::string time;
    };
    std::unordered_map<std::string, Before> befores_;
};

}  // namespace tovra
