#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "ledger/ledger_store.h"

namespace tovra {

// A store that, once a record could not be kept, lets no further write begin: every later
// record that comes before a write (Claim, Before) fails at once with the first failure. A batch
// whose ledger went away mid-run writes no further module, even should the ledger come back while
// it runs.
class LatchedLedger : public LedgerStore {
  public:
    explicit LatchedLedger(LedgerStore& store) : store_(store) {}

    std::string Name() const override { return store_.Name(); }
    void Append(const LedgerRecord& record) override;
    bool AppendOnce(const LedgerRecord& record) override { return store_.AppendOnce(record); }
    void Scan(const ScanFilter& filter, const RecordVisitor& visit,
              const WarningSink& warn) override {
        store_.Scan(filter, visit, warn);
    }
    void CatchUp(const RecordVisitor& visit, const WarningSink& warn) override {
        store_.CatchUp(visit, warn);
    }
    void Exclusive(const RecordVisitor& visit, const WarningSink& warn,
                   const std::function<void()>& act) override {
        store_.Exclusive(visit, warn, act);
    }

  private:
    LedgerStore& store_;
    std::mutex mutex_;
    std::string failure_;  // the first, once there was one
};

}  // namespace tovra
