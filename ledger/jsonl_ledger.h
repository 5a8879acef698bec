#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "ledger/append_file.h"
#include "ledger/ledger_store.h"
#include "ledger/regular_file.h"

namespace tovra {

// The ledger as a JSON Lines file: one record per line, only ever appended to; each line
// goes in whole, flushed to disk before Append returns. Records appended by several threads
// at about the same time (the ports of a batch) go in together, in one write and one flush;
// when that fails, every one of them fails. Read a line at a
// time, so that its size costs time, never memory. Exclusive takes the file's lock
// (flock, LockFileEx), which holds between processes on this computer: a file on a
// network share has no lock to trust.
class JsonlLedger : public LedgerStore {
  public:
    // See OpenLedger.
    JsonlLedger(std::string path, bool for_writing);

    std::string Name() const override { return path_; }
    void Append(const LedgerRecord& record) override;
    void Scan(const ScanFilter& filter, const RecordVisitor& visit,
              const WarningSink& warn) override;
    void CatchUp(const RecordVisitor& visit, const WarningSink& warn) override;
    void Exclusive(const RecordVisitor& visit, const WarningSink& warn,
                   const std::function<void()>& act) override;

    // The longest line read as a record; a longer one is passed over without being held.
    static constexpr std::size_t kMaxLine = 1 << 20;

  private:
    struct Position {
        std::uint64_t offset = 0;  // of the next line to read
        std::uint64_t line = 0;    // lines before it
    };
    // Reads the lines from `from` on, passing records to visit; stops before a last line
    // without its line end (another writer's record in the making), which with
    // warn_partial is passed over with a warning. Returns where reading stopped.
    Position Read(Position from, const RecordVisitor& visit, const WarningSink& warn,
                  bool warn_partial, const std::string* stable_id);

    const std::string path_;
    AppendFile file_;  // when writing
    std::mutex read_mutex_;
    Position caught_up_;
    std::mutex exclusive_mutex_;  // the lock between processes does not hold between threads
};

}  // namespace tovra
