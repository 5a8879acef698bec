#include "ledger/pg_ledger.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "ledger/ledger_stop.h"
#include "ledger/pg_schema.h"
#include "settings/json_text.h"

namespace tovra {

namespace {

// Rows of (number, line), oldest first.
constexpr const char* kReadFleet =
    "SELECT number, line FROM tovra_records WHERE fleet_id = $1 AND number > $2 ORDER BY number";
constexpr const char* kReadModule =
    "SELECT number, line FROM tovra_records WHERE fleet_id = $1 AND number > $2 AND "
    "stable_id = $3 ORDER BY number";

// The record takes the fleet's next number unless the fleet holds it already; the fleet's
// row stays locked until the statement commits.
constexpr const char* kInsertOnce =
    "WITH n AS (UPDATE tovra_fleets SET last_number = last_number + 1 WHERE id = $1 AND NOT "
    "EXISTS (SELECT 1 FROM tovra_records WHERE fleet_id = $1 AND digest = md5($4)) "
    "RETURNING last_number) "
    "INSERT INTO tovra_records (fleet_id, number, stable_id, attempt, line) "
    "SELECT $1, n.last_number, $2, $3, $4 FROM n ON CONFLICT (fleet_id, digest) DO NOTHING";

// Records that go in together: the fleet's numbers after last_number, in the order given;
// the fleet's row stays locked until the statement commits. Each row is (i, stable id,
// attempt, line) from the parameters after the fleet's id.
constexpr std::size_t kMostInOneStatement = 256;

std::string GroupInsert(std::size_t count) {
    std::string rows;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t p = 2 + 3 * i;
        rows += (i == 0 ? "(" : ", (") + std::to_string(i + 1) + ", $" + std::to_string(p) +
                "::bytea, $" + std::to_string(p + 1) + "::text, $" + std::to_string(p + 2) +
                "::text)";
    }
    const std::string n = std::to_string(count);
    return "WITH n AS (UPDATE tovra_fleets SET last_number = last_number + " + n +
           " WHERE id = $1 RETURNING last_number - " + n +
           " AS base) "
           "INSERT INTO tovra_records (fleet_id, number, stable_id, attempt, line) "
           "SELECT $1, n.base + v.i, v.s, v.a, v.l FROM n, (VALUES " +
           rows + ") AS v(i, s, a, l)";
}

}  // namespace

PgLedger::PgLedger(const std::string& uri, const std::string& fleet, const std::string& tool)
    : fleet_(fleet), tool_(tool), db_(uri) {
    if (fleet_.empty()) {
        throw LedgerError("a fleet needs a name (--fleet NAME)");
    }
    Connect();
}

std::string PgLedger::Name() const {
    return db_.Name();
}

void PgLedger::Connect() {
    if (db_.Connected() && !fleet_id_.empty()) {
        return;
    }
    db_.Ensure();
    MigrateLedgerSchema(db_, tool_);
    db_.Run("INSERT INTO tovra_fleets (name) VALUES ($1) ON CONFLICT (name) DO NOTHING",
            {{fleet_}});
    const PgResult r = db_.Run("SELECT id FROM tovra_fleets WHERE name = $1", {{fleet_}});
    fleet_id_ = PQgetvalue(r.get(), 0, 0);
}

bool PgLedger::InExclusive() const {
    return exclusive_thread_.load() == std::this_thread::get_id();
}

void PgLedger::Append(const LedgerRecord& record) {
    Queued mine{&record, false, nullptr};
    if (InExclusive()) {
        // The fleet's row is locked by this thread's transaction: nobody else can go in.
        InsertGroup({&mine});
        return;
    }
    // The first to find no group going in takes every record queued so far; the others
    // wait for it, and one of them takes those that came meanwhile.
    std::unique_lock lock(queue_mutex_);
    queue_.push_back(&mine);
    while (!mine.done) {
        if (inserting_) {
            group_done_.wait(lock);
            continue;
        }
        inserting_ = true;
        std::vector<Queued*> group;
        group.swap(queue_);
        lock.unlock();
        std::exception_ptr error;
        try {
            InsertGroup(group);
        } catch (const LedgerUnreachable&) {
            error = std::current_exception();  // none of them can go in now
        } catch (const LedgerError&) {
            if (group.size() == 1 || LedgerStopScope::Requested()) {
                error = std::current_exception();
            } else {
                // The server refused the group: one at a time, so that one record it
                // refuses fails only its own append.
                for (Queued* q : group) {
                    try {
                        InsertGroup({q});
                    } catch (...) {
                        q->error = std::current_exception();
                    }
                }
            }
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        for (Queued* q : group) {
            if (error) {
                q->error = error;
            }
            q->done = true;
        }
        inserting_ = false;
        group_done_.notify_all();
    }
    if (mine.error) {
        std::rethrow_exception(mine.error);
    }
}

void PgLedger::InsertGroup(const std::vector<Queued*>& group) {
    std::lock_guard lock(mutex_);
    if (!InExclusive()) {
        Connect();  // inside Exclusive, a new connection would be outside its transaction
    }
    // A group larger than one statement takes goes in one transaction all the same.
    std::optional<PgTransaction> transaction;
    if (group.size() > kMostInOneStatement) {
        transaction.emplace(db_);
    }
    for (std::size_t from = 0; from < group.size(); from += kMostInOneStatement) {
        const std::size_t count = std::min(kMostInOneStatement, group.size() - from);
        std::vector<PgConnection::Param> params{{fleet_id_}};
        params.reserve(1 + 3 * count);
        for (std::size_t i = from; i < from + count; ++i) {
            const LedgerRecord& r = *group[i]->record;
            params.push_back({r.stable_id, true});
            params.push_back({r.attempt});
            params.push_back({LedgerJsonText(RecordJson(r))});
        }
        const PgResult r = db_.Run(GroupInsert(count), params);
        if (std::string(PQcmdTuples(r.get())) != std::to_string(count)) {
            throw LedgerError("the ledger database " + Name() + " did not take the record");
        }
    }
    if (transaction) {
        transaction->Commit();
    }
}

bool PgLedger::AppendOnce(const LedgerRecord& record) {
    std::lock_guard lock(mutex_);
    // The fleet's row is locked before the statement that looks for the record starts, so
    // that it sees what another import committed meanwhile and takes no number for a
    // record that will not go in.
    std::optional<PgTransaction> transaction;
    if (!InExclusive()) {
        Connect();
        transaction.emplace(db_);
        db_.Run("SELECT 1 FROM tovra_fleets WHERE id = $1 FOR UPDATE", {{fleet_id_}});
    }
    const PgResult r = db_.Run(kInsertOnce, {{fleet_id_},
                                             {record.stable_id, true},
                                             {record.attempt},
                                             {LedgerJsonText(RecordJson(record))}});
    const bool added = std::string(PQcmdTuples(r.get())) == "1";
    if (transaction) {
        transaction->Commit();
    }
    return added;
}

std::uint64_t PgLedger::Read(std::uint64_t after, const std::string* stable_id,
                             const RecordVisitor& visit, const WarningSink& warn) {
    std::vector<PgConnection::Param> params{{fleet_id_}, {std::to_string(after)}};
    if (stable_id != nullptr) {
        params.push_back({*stable_id, true});
    }
    std::uint64_t last = after;
    db_.Stream(stable_id != nullptr ? kReadModule : kReadFleet, params, [&](const PGresult* row) {
        const std::uint64_t number = std::stoull(PQgetvalue(row, 0, 0));
        last = number;
        const nlohmann::json j = nlohmann::json::parse(PQgetvalue(row, 0, 1), nullptr, false);
        std::string why;
        std::optional<LedgerRecord> record;
        if (!j.is_discarded()) {
            record = RecordFromJson(j, why);
        }
        if (!record) {
            if (warn) {
                warn(Name() + "#" + std::to_string(number) +
                     ": passing over a record that is not a ledger record" +
                     (why.empty() ? "" : ": " + why));
            }
            return;
        }
        record->number = number;
        visit(*record);
    });
    return last;
}

void PgLedger::Scan(const ScanFilter& filter, const RecordVisitor& visit, const WarningSink& warn) {
    std::lock_guard lock(mutex_);
    Connect();
    Read(0, filter.stable_id ? &*filter.stable_id : nullptr, visit, warn);
}

void PgLedger::CatchUp(const RecordVisitor& visit, const WarningSink& warn) {
    std::lock_guard lock(mutex_);
    if (!InExclusive()) {
        Connect();
    }
    caught_up_ = Read(caught_up_, nullptr, visit, warn);
}

void PgLedger::Exclusive(const RecordVisitor& visit, const WarningSink& warn,
                         const std::function<void()>& act) {
    std::lock_guard lock(mutex_);
    Connect();
    PgTransaction transaction(db_);
    // Every other station's Exclusive, and every record of the fleet, waits from here to
    // the commit.
    db_.Run("SELECT last_number FROM tovra_fleets WHERE id = $1 FOR UPDATE", {{fleet_id_}});
    struct Inside {
        std::atomic<std::thread::id>& thread;
        explicit Inside(std::atomic<std::thread::id>& t) : thread(t) {
            thread = std::this_thread::get_id();
        }
        ~Inside() { thread = std::thread::id{}; }
    } inside(exclusive_thread_);
    caught_up_ = Read(caught_up_, nullptr, visit, warn);
    act();
    transaction.Commit();
}

}  // namespace tovra
