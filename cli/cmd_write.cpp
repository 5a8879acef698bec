#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli/command.h"
#include "cli/command_options.h"
#include "cli/json_output.h"
#include "cli/ledger_options.h"
#include "cli/region_option.h"
#include "cli/settings_view.h"
#include "cli/usage_error.h"
#include "cli/write_report.h"
#include "fleet/frame_check.h"
#include "fleet/hex.h"
#include "fleet/local_system.h"
#include "fleet/module_session.h"
#include "fleet/port_writer.h"
#include "fleet/recorded_write.h"
#include "fleet/values.h"
#include "protocol/frame.h"
#include "protocol/units.h"
#include "serial/port_identity.h"

namespace tovra::cli {

namespace {

nlohmann::ordered_json ResultJson(const PortResult& r, bool dry_run) {
    nlohmann::ordered_json j{{"port", r.port},
                             {"ok", r.Ok()},
                             {"state", StateKey(r.state)},
                             {"write_sent", r.write_sent},
                             {"dry_run", dry_run}};
    j["error"] = r.Ok() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(r.error);
    if (r.have_settings) {
        nlohmann::ordered_json changes = nlohmann::ordered_json::object();
        for (const Field f : DifferentFields(r.before, r.target)) {
            changes[std::string(FieldKey(f))] = {{"from", FieldJson(f, r.before)},
                                                 {"to", FieldJson(f, r.target)}};
        }
        j["changes"] = changes;
        j["frame"] = r.frame;
    }
    nlohmann::ordered_json mismatched = nlohmann::ordered_json::array();
    for (const Field f : r.mismatched) {
        mismatched.push_back(std::string(FieldKey(f)));
    }
    j["mismatched"] = mismatched;
    return j;
}

std::string SummaryTable(const std::vector<PortResult>& results, bool dry_run) {
    std::size_t width = 4;
    for (const PortResult& r : results) {
        width = std::max(width, r.port.size());
    }
    auto pad = [](std::string s, std::size_t w) {
        s.resize(std::max(w, s.size()), ' ');
        return s;
    };
    std::string text = pad("PORT", width + 2) + pad("NODE ID", 9) + "RESULT\n";
    for (const PortResult& r : results) {
        const std::string node = r.have_settings ? FieldText(Field::NodeId, r.target)
                                 : r.node_id     ? std::to_string(*r.node_id)
                                                 : "-";
        const std::string outcome = r.state == PortState::Interrupted ? r.error
                                    : !r.Ok()                         ? "failed: " + r.error
                                    : dry_run                         ? "dry run"
                                                                      : "ok";
        text += pad(r.port, width + 2) + pad(node, 9) + outcome + "\n";
    }
    return text;
}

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
        ledger_.Add(*sub, true);
        region_.Add(*sub);
        return sub;
    }

    int Run(RunContext& ctx) override {
        const CheckedPortOptions ports = Check(ports_);
        WritePlan plan;
        plan.port = {ports.line, ports.timeout, ports.trace};
        plan.change = Check(settings_);
        plan.verify = !no_verify_;
        plan.dry_run = dry_run_;
        plan.force = force_;
        const bool batch = ports.ports.size() > 1;
        RegionWarnings warnings(region_.Resolve(), ports.ports.size());
        std::optional<std::uint16_t> step;
        if (step_option_->count() > 0) {
            step = ParseNodeIdStep(step_, "--node-id-step");
        }
        if (plan.change.Empty()) {
            throw UsageError(
                "write: nothing to change; give a settings option (--frequency, --power, ...) "
                "or --profile");
        }

        std::vector<PortResult> results(ports.ports.size());
        for (std::size_t i = 0; i < results.size(); ++i) {
            results[i].port = ports.ports[i];
            results[i].node_id = plan.change.node_id;
        }
        if (step) {
            if (!plan.change.node_id) {
                throw UsageError(
                    "--node-id-step: needs the first node id, from --node-id or node_id in "
                    "the profile");
            }
            const long long last =
                *plan.change.node_id + static_cast<long long>(*step) * (results.size() - 1);
            if (last > 65535) {
                throw UsageError("--node-id-step: " + std::to_string(results.size()) +
                                 " ports from node id " + std::to_string(*plan.change.node_id) +
                                 " in steps of " + std::to_string(*step) + " run to " +
                                 std::to_string(last) + "; node ids go from 0 to 65535");
            }
            for (std::size_t i = 0; i < results.size(); ++i) {
                results[i].node_id = static_cast<std::uint16_t>(*plan.change.node_id + *step * i);
            }
        }

        // Settings the module could never receive are refused before any port is opened, as
        // far as the values given decide them; the module's own values are judged later.
        for (const PortResult& r : results) {
            SettingsChange change = plan.change;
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
                throw UsageError((batch ? r.port + ": " : std::string()) + *why);
            }
        }

        // The backup goes where it can be written, or nothing is written at all.
        const std::unique_ptr<LedgerWriter> ledger =
            plan.dry_run ? nullptr : ledger_.OpenForWriting();
        const std::vector<PortInfo> listed = ledger ? ListPorts() : std::vector<PortInfo>{};
        // Each port holds a few descriptors while its write runs.
        RaiseOpenFileLimit(64 + 8 * results.size());

        // Everything is checked; only now is any port opened.
        // On a terminal, a batch keeps one progress line; elsewhere, a line per step.
        std::optional<ProgressBoard> board;
        if (batch && !ports.json) {
            board.emplace(ctx.console, "write", results.size());
        }
        std::atomic<bool> all_recorded{true};
        const WriteHooks hooks =
            CommandHooks(ctx, batch, ports.json, board ? &board.value() : nullptr);
        auto write_one = [&](PortResult& result) {
            const RecordedAs as{CommandLineToolName(), "write",
                                ledger ? StableIdOfPort(result.port, listed) : ""};
            std::string error;
            if (!WriteRecorded(plan, hooks, result, ledger.get(), as, error)) {
                ctx.console.Error(result.port + ": not recorded in the ledger: " + error);
                all_recorded = false;
            }
        };
        if (batch) {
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
        } else {
            write_one(results.front());
        }

        board.reset();
        for (const PortResult& r : results) {
            if (r.have_settings) {
                warnings.Check(r.port, r.target);
            }
        }
        warnings.Print(ctx.console);
        const bool all_ok =
            std::all_of(results.begin(), results.end(), [](const PortResult& r) { return r.Ok(); });
        if (ports.json) {
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (const PortResult& r : results) {
                list.push_back(ResultJson(r, plan.dry_run));
                warnings.AddTo(list.back(), r.port);
            }
            ctx.console.Out(JsonText(list, 2) + "\n");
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
        if (!batch && !results.front().Ok()) {
            ctx.console.Error(results.front().port + ": " + results.front().error);
            if (results.front().refused) {
                return kExitUsage;  // nothing was written: the settings cannot be sent
            }
        }
        return all_ok && all_recorded ? kExitOk : kExitDevice;
    }

    std::string JsonFailure(const std::string& error) const override {
        return JsonDocument(FailureJson({}, error));
    }

  private:
    PortOptions ports_;
    LedgerOptions ledger_;
    SettingsOptions settings_;
    RegionOption region_;
    bool no_verify_ = false;
    bool dry_run_ = false;
    bool force_ = false;
    std::string step_;
    CLI::Option* step_option_ = nullptr;
};

}  // namespace

std::unique_ptr<Command> MakeWriteCommand() {
    return std::make_unique<WriteCommand>();
}

}  // namespace tovra::cli
