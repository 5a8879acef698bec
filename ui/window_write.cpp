#include "ui/window_write.h"

#include <chrono>
#include <exception>
#include <memory>
#include <utility>

#include "fleet/recorded_write.h"
#include "ledger/ledger_choice.h"
#include "ledger/ledger_name.h"
#include "ledger/ledger_stop.h"
#include "ledger/restore_point.h"
#include "serial/port_identity.h"
#include "serial/port_list.h"
#include "settings/input_error.h"
#include "settings/settings_change.h"

#ifndef TOVRA_VERSION
#error "TOVRA_VERSION must be defined by the build"
#endif

namespace tovra {

namespace {

// As long as the command-line tool waits for each reply.
constexpr std::chrono::milliseconds kReplyTimeout{3000};

// The window keeps no log: what the write path notes besides its result is not shown.
class QuietDiagnostics : public Diagnostics {
  public:
    void Note(const std::string&) override {}
};

bool IsStep(PortState state) {
    return state == PortState::Reading || state == PortState::Writing ||
           state == PortState::Verifying;
}

void FailBeforeWriting(WindowWriteOutcome& out, const std::string& ledger_error) {
    out.ledger_error = ledger_error;
    out.result.state = PortState::Failed;
    out.result.error = "the ledger cannot be written: " + ledger_error + ". Nothing was written.";
    out.result.failure = WriteFailure::LedgerUnusable;
}

WindowWriteOutcome RunWrite(const WindowWriteRequest& request, const StopSource& stop,
                            WindowWriteJob::KeptLedger& kept) {
    // Closing the window ends the ledger's waits too.
    const LedgerStopScope ledger_stop([&stop] { return stop.Requested(); },
                                      LedgerStopScope::Reach::Thread);
    WindowWriteOutcome out;
    out.result.port = request.port;
    out.result.node_id = NodeIdOf(request.settings);
    // Every field as the window shows it, so that the write sends exactly that, whatever the
    // module held (an undo takes its fields from the ledger instead).
    WritePlan plan;
    if (!request.restore) {
        try {
            plan.change = ChangeToWrite(
                request.settings, std::vector<Field>(kFields.begin(), kFields.end()), "window");
        } catch (const InputError& e) {
            out.result.state = PortState::Failed;
            out.result.error = std::string(e.what()) + ". Nothing was written.";
            out.result.failure = WriteFailure::Unsendable;
            return out;
        }
    }
    // The record of what the module held comes first: without a ledger, nothing is sent.
    LedgerStore* ledger = nullptr;
    ChosenLedger chosen;
    try {
        chosen = ResolveLedger(request.ledger);
        const std::string key = chosen.name + '\n' + chosen.fleet;
        if (kept.store && kept.key == key) {
            ledger = kept.store.get();
        } else {
            kept.store.reset();
            std::unique_ptr<LedgerStore> opened =
                OpenChosenLedger(request.ledger, LedgerUse::Write, chosen);
            ledger = opened.get();
            // A file is opened afresh each time: it may have been moved meanwhile.
            if (IsDatabaseLedger(chosen.name)) {
                kept = {key, std::move(opened)};
            } else {
                kept = {{}, std::move(opened)};
            }
        }
    } catch (const LedgerChoiceError& e) {
        FailBeforeWriting(out, e.kind() == LedgerChoiceError::Kind::NoPlace
                                   ? "there is no place for it (set TOVRA_RF_LEDGER to a file)"
                                   : e.what());
        return out;
    } catch (const std::exception& e) {
        out.ledger = RedactedLedgerName(chosen.name);
        FailBeforeWriting(out, e.what());
        return out;
    }
    // Shown in tooltips and in the restore command the window offers: never a password.
    out.ledger = RedactedLedgerName(chosen.name);
    out.password_from = PasswordSource(chosen.name);
    out.fleet = chosen.fleet;

    plan.port.line = request.line;
    plan.port.timeout = kReplyTimeout;
    // Named as the command-line tool names it, so that its restore and diff find the write.
    const std::string stable_id =
        request.stable_id.empty() ? StableIdOfPort(request.port, ListPorts()) : request.stable_id;
    std::string command = "write";
    if (request.restore) {
        command = "restore";
        RestoreQuery query;
        query.stable_id = stable_id;
        RestorePointFinder finder(query);
        try {
            ledger->Scan(
                {query.stable_id}, [&finder](const LedgerRecord& r) { finder.See(r); },
                [](const std::string&) {});
        } catch (const std::exception& e) {
            FailBeforeWriting(out, e.what());
            return out;
        }
        const std::optional<RestorePoint> point = finder.Found();
        if (!point) {
            out.nothing_to_restore = true;
            out.result.state = PortState::Failed;
            out.result.error =
                out.ledger + " holds no write of " + stable_id + " to restore; nothing was written";
            out.result.failure = WriteFailure::NoRestorePoint;
            return out;
        }
        if (point->before_unreadable) {
            // The last write went out, but its backup cannot be read: an older one is not
            // undone in its place.
            out.result.state = PortState::Failed;
            out.result.error = "the last write of " + stable_id + " (" + out.ledger + "#" +
                               std::to_string(point->number) +
                               ") went out, but its settings from before cannot be read; "
                               "nothing was written (tovra-rf restore --at or --record names "
                               "an older one)";
            out.result.failure = WriteFailure::NoRestorePoint;
            return out;
        }
        out.restored_from = out.ledger + "#" + std::to_string(point->number);
        out.restored_time = point->time;
        plan.change =
            ChangeToWrite(point->before.settings, point->before.fields, out.restored_from);
        if (plan.change.node_id) {
            out.result.node_id = *plan.change.node_id;
        }
    }
    QuietDiagnostics diagnostics;
    WriteHooks hooks{diagnostics, stop};
    hooks.progress = [&out](const PortResult& result, const std::string&) {
        if (IsStep(result.state)) {
            out.reached = result.state;
        }
    };
    std::string error;
    if (!WriteRecorded(plan, hooks, out.result, ledger,
                       RecordedAs(WindowToolName(), command, stable_id), error)) {
        out.ledger_error = error;
    }
    out.timed_out =
        out.result.state == PortState::Failed && out.result.failure == WriteFailure::TimedOut;
    return out;
}

}  // namespace

std::string WindowToolName() {
    return std::string("tovra-rf-tool ") + TOVRA_VERSION;
}

WindowWriteJob::~WindowWriteJob() {
    Stop();
}

void WindowWriteJob::Start(WindowWriteRequest request, Done done) {
    Stop();
    stop_ = std::make_unique<StopSource>();
    thread_ = std::thread(
        [request = std::move(request), done = std::move(done), stop = stop_.get(), kept = &kept_] {
            WindowWriteOutcome outcome;
            try {
                outcome = RunWrite(request, *stop, *kept);
            } catch (const std::exception& e) {
                outcome.result.port = request.port;
                outcome.result.state = PortState::Failed;
                outcome.result.error = std::string("internal error: ") + e.what();
                outcome.result.failure = WriteFailure::Internal;
            }
            done(std::move(outcome));
        });
}

void WindowWriteJob::Stop() {
    if (stop_) {
        stop_->Request(1);
    }
    Finish();
}

void WindowWriteJob::Finish() {
    if (thread_.joinable()) {
        thread_.join();
    }
    stop_.reset();
}

}  // namespace tovra
