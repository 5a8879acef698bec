#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/commands/command_options.h"
#include "cli/commands/json_output.h"
#include "cli/commands/ledger_options.h"
#include "cli/commands/write_report.h"
#include "cli/framework/cli.h"
#include "cli/framework/command.h"
#include "cli/framework/usage_error.h"
#include "fleet/recorded_write.h"
#include "ledger/record_ref.h"
#include "ledger/restore_point.h"
#include "serial/port_identity.h"
#include "settings/byte_text.h"
#include "settings/json_text.h"
#include "settings/values.h"

namespace tovra::cli {

namespace {

// --at as typed: an instant with its offset, or -N for the Nth newest write.
void ParseAt(const std::string& text, RestoreQuery& query) {
    if (!text.empty() && text.front() == '-') {
        query.nth = static_cast<unsigned>(ParseInteger(text.substr(1), 1, 1000000, "--at -N"));
        return;
    }
    const auto instant = ParseInstant(text);
    if (!instant) {
        throw UsageError(
            "--at: must be a date and time with its offset, such as "
            "2025-03-01T10:04:05Z or 2025-03-01T12:04:05+02:00, or -N for the "
            "Nth newest write (got \"" +
            Printable(text.substr(0, 64)) + "\")");
    }
    query.at = *instant;
}

// Writes back what the module's last write replaced, found in the ledger by the module's
// stable identity, and records the restore as a write of its own.
class RestoreCommand : public Command {
  public:
    CLI::App* Register(CLI::App& app) override {
        CLI::App* sub = app.add_subcommand(
            "restore", "Write back the settings a module had before its last write (ledger)");
        ports_.Add(*sub, false);
        ledger_.Add(*sub, false);
        at_option_ = sub->add_option("--at", at_,
                                     "The last write at or before TIME instead (ISO 8601 with "
                                     "its offset: 2025-03-01T10:04:05Z, "
                                     "2025-03-01T12:04:05+02:00), or -N: the Nth newest write")
                         ->type_name("TIME");
        record_option_ =
            sub->add_option("--record", record_,
                            "Write back the settings from before the write of this ledger "
                            "record instead: LEDGER#N (a file or a database), or #N of --ledger")
                ->type_name("REF");
        sub->add_flag("--onto-another-module", onto_another_,
                      "With --record: write back a record of another module (another stable "
                      "identity) all the same");
        sub->add_flag("--dry-run", dry_run_,
                      "Read the module and show the change and the frame; write nothing");
        return sub;
    }

    int Run(RunContext& ctx) override {
        const CheckedPortOptions ports = Check(ports_);
        WritePlan plan;
        plan.port = {ports.line, ports.timeout, ports.trace};
        plan.dry_run = dry_run_;
        const std::string port = ports.ports.front();
        RestoreQuery query;
        if (at_option_->count() > 0) {
            ParseAt(at_, query);
        }
        // Refused before any port is opened: a ledger that is no file, or cannot be written.
        const std::string path = ledger_.ShownName();
        const std::unique_ptr<LedgerStore> ledger =
            plan.dry_run ? ledger_.OpenForReading() : ledger_.OpenForWriting();

        query.stable_id = StableIdOfPort(port, ListPorts());
        std::optional<RestorePoint> point;
        std::string source;
        if (record_option_->count() > 0) {
            point = NamedRecord(ctx, port, query.stable_id);
            source = ShownRecord(*ParseRecordRef(record_, [this] { return ledger_.Path(); }));
        } else {
            RestorePointFinder finder(query);
            try {
                ledger->Scan(
                    {query.stable_id}, [&finder](const LedgerRecord& r) { finder.See(r); },
                    [&ctx](const std::string& w) { ctx.console.Error(Printable(w)); });
            } catch (const LedgerError& e) {
                throw UsageError("--ledger: " + std::string(e.what()));
            }
            point = finder.Found();
            if (point) {
                source = path + "#" + std::to_string(point->number);
            }
            if (point && point->before_unreadable) {
                throw UsageError(
                    "the write of " + Printable(query.stable_id) +
                    (point->time.empty() ? std::string() : " at " + point->time) + " (" +
                    Printable(source) + ", " + point->outcome +
                    ") went out, but its settings from before cannot be read from the ledger; "
                    "nothing was written. To write back an older write's, name it: --at -" +
                    std::to_string(query.nth + 1) + ", --at TIME or --record LEDGER#N");
            }
        }
        PortResult result;
        result.port = port;
        if (!point) {
            result.state = PortState::Failed;
            result.error = path + " holds no write of " + query.stable_id +
                           (query.at        ? " at or before " + at_
                            : query.nth > 1 ? " " + std::to_string(query.nth) + " writes back"
                                            : std::string()) +
                           " to restore; nothing was written";
            Finish(ctx, ports.json, plan, result, query.stable_id);
            return kExitDevice;
        }
        plan.change = ChangeToWrite(point->before.settings, point->before.fields, source);
        if (plan.change.Empty()) {
            throw UsageError(source + ": no setting in it can be written back");
        }
        result.node_id = plan.change.node_id;
        restore_point_ = {{"record", source},
                          {"time", point->time.empty() ? nlohmann::ordered_json(nullptr)
                                                       : nlohmann::ordered_json(point->time)},
                          {"outcome", point->outcome}};
        if (!point->stable_id.empty()) {
            restore_point_["stable_id"] = point->stable_id;
        }
        if (!ports.json) {
            const bool own = point->stable_id.empty() || point->stable_id == query.stable_id;
            ctx.console.Out(
                "Restoring " + Printable(port) + " (" + Printable(query.stable_id) + ") to " +
                (own ? std::string("its settings")
                     : "the settings of another module, " + Printable(point->stable_id) +
                           (point->port.empty() || point->port == point->stable_id
                                ? std::string()
                                : " (" + Printable(point->port) + ")") +
                           ",") +
                " before the write of " +
                (point->time.empty()
                     ? Printable(source)
                     : point->time + " (" + Printable(source) +
                           (point->outcome == "ok" ? "" : "; that write: " + point->outcome) +
                           ")") +
                ".\n");
        }
        std::string ledger_error;
        const bool recorded =
            WriteRecorded(plan, CommandHooks(ctx, false, ports.json), result, ledger.get(),
                          RecordedAs{ToolName(), "restore", query.stable_id}, ledger_error);
        if (!recorded) {
            ctx.console.Error(Printable(port) +
                              ": the outcome is not in the ledger: " + ledger_error);
        }
        Finish(ctx, ports.json, plan, result, query.stable_id);
        if (!result.Ok()) {
            return result.refused ? kExitUsage : kExitDevice;
        }
        return recorded ? kExitOk : kExitDevice;
    }

    std::string JsonFailure(const std::string& error) const override {
        PortResult failed;
        failed.state = PortState::Failed;
        failed.error = error;
        nlohmann::ordered_json j = Json(failed, dry_run_, "");
        j["port"] = OrNull(ports_.ports.empty() ? std::string() : ports_.ports.front());
        return JsonDocument(j);
    }

  private:
    // The restore point --record names: the settings from before its attempt's write.
    // A record of another module is refused unless --onto-another-module: one mistyped
    // number would clone that module's settings, node id and all.
    std::optional<RestorePoint> NamedRecord(RunContext& ctx, const std::string& port,
                                            const std::string& stable_id) const {
        if (at_option_->count() > 0) {
            throw UsageError("--record: names the write to undo; --at goes without it");
        }
        const auto ref = ParseRecordRef(record_, [this] { return ledger_.Path(); });
        if (!ref) {
            throw UsageError("--record: " + Printable(RedactedLedgerName(record_)) +
                             " is not a ledger record (LEDGER#N, or #N of --ledger)");
        }
        const AttemptSettings found =
            FindRecord(*ref, FleetChosen(ledger_.Choice()),
                       [&ctx](const std::string& w) { ctx.console.Error(Printable(w)); });
        if (!found.before) {
            throw UsageError(ShownRecord(*ref) + ": its write recorded no settings from before");
        }
        if (!found.stable_id.empty() && found.stable_id != stable_id && !onto_another_) {
            throw UsageError(
                ShownRecord(*ref) + " is a write of another module: " + Printable(found.stable_id) +
                (found.port.empty() || found.port == found.stable_id
                     ? std::string()
                     : " (" + Printable(found.port) + ")") +
                ", not " + Printable(port) +
                (port == stable_id ? std::string() : " (" + Printable(stable_id) + ")") +
                "; nothing was written. To write its settings onto " + Printable(port) +
                " all the same, add --onto-another-module");
        }
        RestorePoint point;
        point.number = ref->number;
        point.before = *found.before;
        point.time = found.time;
        point.outcome = found.result.empty() ? "outcome unknown" : found.result;
        point.stable_id = found.stable_id;
        point.port = found.port;
        return point;
    }

    // --json: the keys of write --json for the port, its stable identity, and the record
    // whose settings were written back (null when none was found).
    nlohmann::ordered_json Json(const PortResult& result, bool dry_run,
                                const std::string& stable_id) const {
        nlohmann::ordered_json j = ResultJson(result, dry_run);
        j["stable_id"] = OrNull(stable_id);
        j["restore_point"] = restore_point_;
        return j;
    }

    void Finish(RunContext& ctx, bool json, const WritePlan& plan, const PortResult& result,
                const std::string& stable_id) const {
        if (json) {
            ctx.console.Out(JsonDocument(Json(result, plan.dry_run, stable_id)));
        } else {
            ctx.console.Out(SinglePortText(result, plan));
        }
        if (!result.Ok()) {
            ctx.console.Error(Printable(result.port) + ": " + result.error);
        }
    }

    PortOptions ports_;
    LedgerOptions ledger_;
    std::string at_;
    CLI::Option* at_option_ = nullptr;
    std::string record_;
    CLI::Option* record_option_ = nullptr;
    bool dry_run_ = false;
    bool onto_another_ = false;
    nlohmann::ordered_json restore_point_;  // null until one is found
};

}  // namespace

std::unique_ptr<Command> MakeRestoreCommand() {
    return std::make_unique<RestoreCommand>();
}

}  // namespace tovra::cli
