#include "ui/window_write.h"

#include <chrono>
#include <exception>
#include <memory>
#include <utility>

#include "fleet/recorded_write.h"
#include "ledger/ledger_choice.h"
#include "ledger/restore_point.h"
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
}

WindowWriteOutcome RunWrite(const WindowWriteRequest& request, const StopSource& stop) {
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
            return out;
        }
    }
    // The record of what the module held comes first: without a ledger, nothing is sent.
    std::unique_ptr<LedgerStore> ledger;
    ChosenLedger chosen;
    try {
        ledger = OpenChosenLedger(request.ledger, LedgerUse::Write, chosen);
    } catch (const LedgerChoiceError& e) {
        FailBeforeWriting(out, e.kind() == LedgerChoiceError::Kind::NoPlace
                                   ? "there is no place for it (set TOVRA_RF_LEDGER to a file)"
                                   : e.what());
        return out;
    } catch (const std::exception& e) {
        out.ledger = chosen.name;
        FailBeforeWriting(out, e.what());
        return out;
    }
    out.ledger = chosen.name;
    out.fleet = chosen.fleet;

    plan.port.line = request.line;
    plan.port.timeout = kReplyTimeout;
    std::string command = "write";
    if (request.restore) {
        command = "restore";
        RestoreQuery query;
        query.stable_id = request.stable_id;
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
            out.result.error = out.ledger + " holds no write of " + request.stable_id +
                               " to restore; nothing was written";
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
    if (!WriteRecorded(plan, hooks, out.result, ledger.get(),
                       RecordedAs(WindowToolName(), command, request.stable_id), error)) {
        out.ledger_error = error;
    }
    Reply unanswered;
    unanswered.outcome = Outcome::TimedOut;
    out.timed_out = out.result.state == PortState::Failed &&
                    out.result.error.ends_with(DescribeFailure(unanswered, kReplyTimeout));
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
    thread_ =
        std::thread([request = std::move(request), done = std::move(done), stop = stop_.get()] {
            WindowWriteOutcome outcome;
            try {
                outcome = RunWrite(request, *stop);
            } catch (const std::exception& e) {
                outcome.result.port = request.port;
                outcome.result.state = PortState::Failed;
                outcome.result.error = std::string("internal error: ") + e.what();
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
