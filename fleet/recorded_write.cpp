/*
 * Wraps the one-port write in ledger records, and reserves modules and node ids for provisioning
 * stations. WriteRecorded gives PortWriter a gate that appends a Before record just before the
 * Write All goes out, then appends an Outcome record after the run. A Before record that cannot be
 * appended stops the write through that gate. ClaimModule works under the store's exclusive lock,
 * with the fleet view brought up to date. It turns a request into a Claim record carrying a node
 * id from NodeIdPlan. NewRecord stamps every record with time, host and identity.
 */
#include "fleet/recorded_write.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <random>

#include "ledger/local_system.h"
#include "settings/hex.h"

namespace tovra {

namespace {

LedgerRecord NewRecord(const RecordedAs& as, const std::string& attempt, Stage stage,
                       const std::string& port) {
    LedgerRecord r;
    // Both stamps come from one reading, so the text time and the microsecond instant agree.
    const auto now = std::chrono::system_clock::now();
    r.time = UtcTimestamp(now);
    r.instant = std::chrono::time_point_cast<std::chrono::microseconds>(now);
    r.host = HostName();
    r.tool = as.tool;
    r.command = as.command;
    r.stage = stage;
    r.attempt = attempt;
    r.port = port;
    r.stable_id = as.stable_id;
    r.seen_before = as.seen_before;
    return r;
}

RecordedSettings Whole(const ModuleSettings& s) {
    // Every field in kFields is marked as recorded.
    return {s, {kFields.begin(), kFields.end()}};
}

}  // namespace

// Random between runs, never repeated within one: a counter from a random start, mixed by
// splitmix64's finaliser (a bijection), so that the ids look unrelated. Seeded once per
// process: a batch runs a thread per port, and a generator seeded in each thread showed
// in the batch's profile.
std::string NewAttemptId() {
    // A function-local static is initialised once, thread-safely; the seed mixes two random_device
    // draws with the steady clock.
    static std::atomic<std::uint64_t> next{[] {
        std::random_device device;
        const std::uint64_t high = device();
        return (high << 32 ^ device()) ^
               static_cast<std::uint64_t>(
                   std::chrono::steady_clock::now().time_since_epoch().count());
    }()};
    // Each call takes a distinct counter value; the increment is odd, so the counter repeats only
    // after 2^64 calls. Relaxed order suffices because only the add's atomicity matters.
    std::uint64_t z = next.fetch_add(0x9E3779B97F4A7C15ULL, std::memory_order_relaxed);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    char text[17];
    // %016llx zero-pads, so every id is exactly 16 digits, filling text with its terminator.
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(z));
    return text;
}

LedgerRecord BeforeRecord(const RecordedAs& as, const std::string& attempt, const PortResult& r) {
    LedgerRecord record = NewRecord(as, attempt, Stage::Before, r.port);
    record.node_id = r.node_id;
    record.before = Whole(r.read);
    record.intended = Whole(r.target);
    record.write_all = FormatHex(EncodeSettingsBlock(r.target));
    return record;
}

LedgerRecord OutcomeRecord(const RecordedAs& as, const std::string& attempt, const PortResult& r,
                           bool staged) {
    LedgerRecord record = NewRecord(as, attempt, Stage::Outcome, r.port);
    // A node id counts as given once a Write All carrying it went out.
    if (r.write_sent) {
        record.node_id = r.node_id;
    }
    const WriteOutcome outcome = OutcomeOf(r);
    record.result = outcome.result;
    record.reason = outcome.reason;
    record.write_sent = r.write_sent;
    // When staged, the Before record already holds the read settings; otherwise, such as a failure
    // before the gate ran, the outcome keeps them.
    if (r.have_settings && !staged) {
        record.before = Whole(r.read);
    }
    if (r.have_after) {
        record.after = Whole(r.after);
    }
    return record;
}

bool WriteRecorded(const WritePlan& plan, const WriteHooks& hooks, PortResult& result,
                   LedgerStore* store, const RecordedAs& as, std::string& error) {
    const bool recording = store != nullptr && !plan.dry_run;
    // Reusing a claim's attempt id ties its Claim, Before and Outcome records together.
    const std::string attempt = as.attempt.empty() ? NewAttemptId() : as.attempt;
    bool staged = false;
    WriteGate gate;
    if (recording) {
        // A ledger error becomes a reason, so PortWriter fails the port as Declined before
        // writing. staged, captured by reference, is set only after a successful append.
        gate = [&](const PortResult& r) -> std::optional<std::string> {
            try {
                store->Append(BeforeRecord(as, attempt, r));
            } catch (const LedgerError& e) {
                return std::string(
                           "nothing was written: the ledger cannot keep the settings "
                           "from before (") +
                       e.what() + ")";
            }
            staged = true;
            return std::nullopt;
        };
    }
    PortWriter writer(plan, hooks, result, gate);
    // Any exception from the run becomes an Internal failure, so the outcome below is still
    // recorded.
    try {
        writer.Run();
    } catch (const std::exception& e) {
        writer.Fail(std::string("internal error: ") + e.what(), WriteFailure::Internal);
    }
    // A port that never opened heard nothing: there is no module to record. An attempt a
    // claim began still gets its outcome, which ends the claim.
    if (!recording || (!result.opened && as.attempt.empty())) {
        return true;
    }
    try {
        // If this append fails, false is returned, while result still holds what happened on the
        // port.
        store->Append(OutcomeRecord(as, attempt, result, staged));
    } catch (const LedgerError& e) {
        error = e.what();
        return false;
    }
    return true;
}

Claim ClaimModule(LedgerStore& store, FleetState& fleet, const NodeIdPlan& plan,
                  const ClaimRequest& request, const WarningSink& warn) {
    Claim claim;
    // fleet.See receives the records read under the lock, so the checks below see other stations'
    // latest claims.
    store.Exclusive(
        [&fleet](const LedgerRecord& r) { fleet.See(r); }, warn,
        [&] {
            if (fleet.Claimed(request.appearance)) {
                claim.kind = Claim::Kind::Elsewhere;
                return;
            }
            const std::string station = request.station.empty() ? StationName() : request.station;
            const OpenClaim* held =
                request.module_identity ? fleet.OpenClaimOn(request.as.stable_id) : nullptr;
            // Another station's claim blocks only while its last sign of life is under kClaimHold:
            // 45 s ago gives Busy, 75 s ago lets this station go on.
            if (held != nullptr && held->station != station &&
                std::chrono::system_clock::now() - held->last < kClaimHold) {
                claim.kind = Claim::Kind::Busy;
                claim.held_by = held->station;
                claim.held_since = held->since;
                return;
            }
            claim.seen_before = fleet.Seen(request.as.stable_id);
            // Taken after the fleet update, so an id another station has just claimed counts as
            // used.
            const auto id = plan.Next(fleet);
            if (!id) {
                claim.kind = Claim::Kind::NoneLeft;
                return;
            }
            claim.attempt = NewAttemptId();
            RecordedAs as = request.as;
            as.seen_before = claim.seen_before;
            LedgerRecord record = NewRecord(as, claim.attempt, Stage::Claim, request.port);
            record.appearance = request.appearance;
            record.station = station;
            record.node_id = *id;
            // Appending inside the exclusive section makes the check and the reservation one step
            // for all stations; a LedgerError propagates out of ClaimModule.
            store.Append(record);
            claim.kind = Claim::Kind::Taken;
            claim.node_id = *id;
        });
    return claim;
}

}  // namespace tovra
