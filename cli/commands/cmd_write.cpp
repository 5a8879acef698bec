#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/commands/command_options.h"
#include "cli/commands/json_output.h"
#include "cli/commands/ledger_options.h"
#include "cli/commands/region_option.h"
#include "cli/commands/write_report.h"
#include "cli/framework/cli.h"
#include "cli/framework/command.h"
#include "cli/framework/usage_error.h"
#include "fleet/node_id_plan.h"
#include "fleet/recorded_write.h"
#include "ledger/latched_ledger.h"
#include "ledger/local_system.h"
#include "protocol/units.h"
#include "serial/port_identity.h"
#include "settings/byte_text.h"
#include "settings/frame_check.h"
#include "settings/json_text.h"
#include "settings/values.h"

namespace tovra::cli {

namespace {

class WriteCommand : public Command {
  public:
    CLI::App* Register(CLI::App& app) override {
        CLI::App* sub = app.add_subcommand(
            "write", "Read the module, apply the given fields, write, read back and compare");
        ports_.Add(*sub, true);
        settings_.Add(*sub);
        sub->add_flag("--no-verify", no_verify_, "Do not read back after writing");
        sub->add_flag("--dry-run", dry_run_,
                      "Read the module and show the change and the frame; write nothing");
        sub->add_flag("--force", force_,
                      "Write back values read outside their known codes (spreading factor, "
                      "mode, bandwidth, power, module baud and parity) as they are");
        step_option_ = sub->add_option("--node-id-step", step_,
                                       "Node ids start, start+K, ... for the ports in order")
                           ->type_name("K");
        sub->add_flag("--same-node-id", same_node_id_,
                      "Give every port the same node id (otherwise several ports with one "
                      "--node-id are refused)");
        ledger_.Add(*sub, true);
        region_.Add(*sub);
        return sub;
    }

    int Run(RunContext& ctx) override {
        const CheckedPortOptions ports = Check(ports_);
        WritePlan plan;
        plan.port = {ports.line, ports.timeout, ports.trace};
        plan.change = Check(settings_);
        if (!settings_.texts[static_cast<std::size_t>(Field::Frequency)].empty() &&
            plan.change.frequency) {
            if (const auto note = FrequencyRoundingNote(
                    settings_.texts[static_cast<std::size_t>(Field::Frequency)],
                    *plan.change.frequency)) {
                ctx.console.Error(*note);
            }
        }
        plan.verify = !no_verify_;
        plan.dry_run = dry_run_;
        plan.force = force_;
        if (plan.change.Empty()) {
            throw UsageError(
                "write: nothing to change; give a settings option (--frequency, --power, ...) "
                "or --profile");
        }
        std::vector<PortResult> results = PlanPorts(ports.ports, plan.change);
        const bool batch = results.size() > 1;
        RefuseUnsendable(results, plan.change, batch);
        RegionWarnings warnings(region_.Resolve(), results.size());

        // The backup goes where it can be written, or nothing is written at all.
        const std::unique_ptr<LedgerStore> ledger =
            plan.dry_run ? nullptr : ledger_.OpenForWriting();
        // Everything is checked; only now is any port opened.
        // On a terminal, a batch keeps one progress line; elsewhere, a line per step.
        std::optional<ProgressBoard> board;
        if (batch && !ports.json) {
            board.emplace(ctx.console, "write", results.size());
        }
        // A batch whose ledger fails stops writing: the ports not done yet are not written.
        std::optional<LatchedLedger> latched;
        if (ledger) {
            latched.emplace(*ledger);
        }
        const bool all_recorded =
            WriteAll(plan, CommandHooks(ctx, batch, ports.json, board ? &board.value() : nullptr),
                     results, latched ? &*latched : nullptr, ctx);
        board.reset();
        for (const PortResult& r : results) {
            if (r.have_settings) {
                warnings.Check(r.port, r.target);
            }
        }
        warnings.Print(ctx.console);
        return Report(results, plan, ports.json, all_recorded, warnings, ctx);
    }

    std::string JsonFailure(const std::string& error) const override {
        return JsonDocument(FailureJson({}, error));
    }

  private:
    // One result per port, each with the node id it is to get.
    std::vector<PortResult> PlanPorts(const std::vector<std::string>& ports,
                                      const SettingsChange& change) const {
        std::vector<PortResult> results(ports.size());
        for (std::size_t i = 0; i < results.size(); ++i) {
            results[i].port = ports[i];
            results[i].node_id = change.node_id;
        }
        const bool stepped = step_option_->count() > 0;
        if (stepped && same_node_id_) {
            throw UsageError(
                "--same-node-id: goes with one node id for every port, not with "
                "--node-id-step");
        }
        if (stepped) {
            const std::uint16_t step = ParseNodeIdStep(step_, "--node-id-step");
            if (!change.node_id) {
                throw UsageError(
                    "--node-id-step: needs the first node id, from --node-id or node_id in "
                    "the profile");
            }
            const auto ids = SteppedNodeIds(*change.node_id, step, results.size());
            if (!ids) {
                const long long last =
                    *change.node_id + static_cast<long long>(step) * (results.size() - 1);
                throw UsageError("--node-id-step: " + std::to_string(results.size()) +
                                 " ports from node id " + std::to_string(*change.node_id) +
                                 " in steps of " + std::to_string(step) + " run to " +
                                 std::to_string(last) + "; node ids go from 0 to 65535");
            }
            for (std::size_t i = 0; i < results.size(); ++i) {
                results[i].node_id = (*ids)[i];
            }
        } else if (change.node_id && results.size() > 1 && !same_node_id_) {
            // Modules that share a node id cannot be told apart on the air.
            throw UsageError("--node-id: " + std::to_string(results.size()) +
                             " ports would all get node id " + std::to_string(*change.node_id) +
                             "; give --node-id-step K to count up from it, or --same-node-id "
                             "if they are to share it");
        }
        return results;
    }

    // Settings the module could never receive are refused before any port is opened, as
    // far as the values given decide them; the module's own values are judged later.
    static void RefuseUnsendable(const std::vector<PortResult>& results, const SettingsChange& base,
                                 bool batch) {
        for (const PortResult& r : results) {
            SettingsChange change = base;
            std::vector<Field> given = change.GivenFields();
            if (r.node_id) {
                change.node_id = r.node_id;
                if (!change.Gives(Field::NodeId)) {
                    given.push_back(Field::NodeId);
                }
            }
            ModuleSettings planned = InitialWindowSettings();
            ApplyChange(change, planned);
            if (const auto why = UnsendableReason(planned, given)) {
                throw UsageError((batch ? Printable(r.port) + ": " : std::string()) + *why);
            }
        }
    }

    // Writes every port, a batch in parallel; false when a record could not be kept.
    static bool WriteAll(const WritePlan& plan, const WriteHooks& hooks,
                         std::vector<PortResult>& results, LedgerStore* ledger, RunContext& ctx) {
        const std::vector<PortInfo> listed = ledger ? ListPorts() : std::vector<PortInfo>{};
        // Each port holds a few descriptors while its write runs.
        RaiseOpenFileLimit(64 + 8 * results.size());
        std::atomic<bool> all_recorded{true};
        auto write_one = [&](PortResult& result) {
            const RecordedAs as{ToolName(), "write",
                                ledger ? StableIdOfPort(result.port, listed) : ""};
            std::string error;
            if (!WriteRecorded(plan, hooks, result, ledger, as, error)) {
                ctx.console.Error(Printable(result.port) +
                                  ": the outcome is not in the ledger: " + error);
                all_recorded = false;
            }
        };
        if (results.size() == 1) {
            write_one(results.front());
            return all_recorded;
        }
        std::vector<std::thread> threads;
        threads.reserve(results.size());
        for (PortResult& r : results) {
            try {
                threads.emplace_back(write_one, std::ref(r));
            } catch (const std::system_error&) {
                // Out of threads: this port is not touched; the others go on.
                r.state = PortState::Failed;
                r.error = "not written: no thread could be started for it";
            }
        }
        for (std::thread& t : threads) {
            t.join();
        }
        return all_recorded;
    }

    static int Report(const std::vector<PortResult>& results, const WritePlan& plan, bool json,
                      bool all_recorded, const RegionWarnings& warnings, RunContext& ctx) {
        const bool batch = results.size() > 1;
        if (json) {
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (const PortResult& r : results) {
                list.push_back(ResultJson(r, plan.dry_run));
                warnings.AddTo(list.back(), r.port);
            }
            ctx.console.Out(JsonDocument(list));
        } else if (batch) {
            std::string text;
            if (plan.dry_run) {
                for (const PortResult& r : results) {
                    if (r.have_settings) {
                        text += SinglePortText(r, plan);
                    }
                }
            }
            ctx.console.Out(text + SummaryTable(results, plan.dry_run));
        } else {
            ctx.console.Out(SinglePortText(results.front(), plan));
        }
        const bool all_ok =
            std::all_of(results.begin(), results.end(), [](const PortResult& r) { return r.Ok(); });
        if (!batch && !results.front().Ok()) {
            ctx.console.Error(Printable(results.front().port) + ": " + results.front().error);
            if (results.front().refused) {
                return kExitUsage;  // nothing was written: the settings cannot be sent
            }
        }
        return all_ok && all_recorded ? kExitOk : kExitDevice;
    }

    PortOptions ports_;
    LedgerOptions ledger_;
    SettingsOptions settings_;
    RegionOption region_;
    bool no_verify_ = false;
    bool dry_run_ = false;
    bool force_ = false;
    bool same_node_id_ = false;
    std::string step_;
    CLI::Option* step_option_ = nullptr;
};

}  // namespace

std::unique_ptr<Command> MakeWriteCommand() {
    return std::make_unique<WriteCommand>();
}

}  // namespace tovra::cli
