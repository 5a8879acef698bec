#include <optional>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/commands/command_options.h"
#include "cli/commands/json_output.h"
#include "cli/commands/ledger_options.h"
#include "cli/commands/provision_report.h"
#include "cli/commands/region_option.h"
#include "cli/commands/write_report.h"
#include "cli/framework/cli.h"
#include "cli/framework/command.h"
#include "cli/framework/progress_board.h"
#include "cli/framework/usage_error.h"
#include "fleet/node_id_plan.h"
#include "ledger/local_system.h"
#include "protocol/units.h"
#include "provision/provision_station.h"
#include "serial/port_list.h"
#include "settings/byte_text.h"
#include "settings/frame_check.h"
#include "settings/json_text.h"
#include "settings/values.h"

namespace tovra::cli {

namespace {

// The ledger went out of reach: the station says so once, and waits.
std::string LedgerLostText(const std::string& why) {
    return "ledger: " + Printable(why) + "; no module is written until it is back: waiting for it";
}

class ProvisionCommand : public Command {
  public:
    CLI::App* Register(CLI::App& app) override {
        CLI::App* sub = app.add_subcommand(
            "provision",
            "Wait for adapters to be plugged in and write the profile to each, with the next "
            "node id, until Ctrl+C");
        settings_.Add(*sub);
        step_option_ = sub->add_option("--node-id-step", step_, "Node ids go start, start+K, ...")
                           ->type_name("K");
        ledger_.Add(*sub, false);
        sub->add_flag("--reuse", reuse_,
                      "Start at --node-id even where the ledger shows node ids given before");
        sub->add_flag("--detect", detect_, "Find each module's speed and parity before reading it");
        sub->add_flag("--force", force_,
                      "Write back values read outside their known codes as they are");
        line_.AddLine(*sub);
        region_.Add(*sub);
        return sub;
    }

    int Run(RunContext& ctx) override {
        const CheckedPortOptions line = Check(line_);
        StationPlan plan;
        plan.detect = detect_;
        plan.tool = ToolName();
        const bool json = line.json;
        plan.write.force = force_;
        plan.write.port = {line.line, line.timeout, line.trace};
        plan.write.change = Check(settings_);
        if (!plan.write.change.node_id) {
            throw UsageError(
                "provision: needs the first node id, from --node-id or node_id in the profile");
        }
        const std::uint16_t step =
            step_option_->count() > 0 ? ParseNodeIdStep(step_, "--node-id-step") : 1;
        // Node ids the module could never receive with this profile are passed over.
        const SettingsChange profile = plan.write.change;
        auto sendable = [profile](std::uint16_t id) {
            SettingsChange change = profile;
            change.node_id = id;
            ModuleSettings planned = InitialWindowSettings();
            ApplyChange(change, planned);
            return !UnsendableReason(planned, change.GivenFields()).has_value();
        };
        {
            // The profile itself, whatever the node id: refused before anything is watched.
            SettingsChange without_id = profile;
            without_id.node_id.reset();
            ModuleSettings planned = InitialWindowSettings();
            ApplyChange(without_id, planned);
            if (const auto why = UnsendableReason(planned, without_id.GivenFields())) {
                throw UsageError(*why);
            }
        }

        if (const radio::Region* region = region_.Resolve()) {
            PrintWarnings(ctx.console, ChangeWarnings(*region, profile));
        }
        // What the ledger holds so far, read once; the station keeps it up to date. A
        // database out of reach is waited for below, once adapters are watched.
        const std::string path = ledger_.ShownName();
        std::unique_ptr<LedgerStore> ledger;
        FleetState fleet;
        std::optional<std::string> unreachable = OpenStationLedger(ctx, ledger, fleet);
        const NodeIdPlan node_ids(*profile.node_id, step, sendable);

        std::vector<std::unique_ptr<PortEventSource>> sources;
        std::string watched;
        for (int i = 0; i < 2; ++i) {
            std::string error;
            auto source =
                i == 0 ? WatchUdevPorts(error) : WatchVirtualPorts(VirtualPortDirectory(), error);
            if (source) {
                watched += (watched.empty() ? "" : " and ") + source->Name();
                sources.push_back(std::move(source));
            } else {
                ctx.console.Error("provision: " + error);
            }
        }
        if (sources.empty()) {
            ctx.console.Error("provision: no way to notice adapters being plugged in");
            return kExitDevice;
        }
        RaiseOpenFileLimit(4096);
        std::vector<std::string> present;
        for (const PortInfo& p : ListPorts()) {
            present.push_back(p.name);
        }
        // Adapters plugged in meanwhile wait in the sources' queues; nothing is opened, let
        // alone written, until the ledger can record it.
        if (unreachable) {
            ctx.console.Error(LedgerLostText(*unreachable));
            while (unreachable) {
                if (ctx.stop.WaitFor(kLedgerRetry)) {
                    ctx.console.Out(StationSummary({}, json));
                    return kExitOk;
                }
                unreachable = OpenStationLedger(ctx, ledger, fleet);
            }
            ctx.console.Error("ledger: back; writing modules again");
        }
        if (reuse_) {
            fleet.ForgetNodeIds();
        }
        const auto first = node_ids.Next(fleet);
        if (json) {
            nlohmann::ordered_json watching = nlohmann::ordered_json::array();
            for (const auto& source : sources) {
                watching.push_back(source->Name());
            }
            ctx.console.Out(JsonText(nlohmann::ordered_json{
                                {"event", "waiting"},
                                {"watching", watching},
                                {"present", present},
                                {"next_node_id", first ? nlohmann::ordered_json(*first) : nullptr},
                                {"ledger", path}}) +
                            "\n");
        } else {
            const std::string there =
                present.size() == 1 ? "1 port already there is"
                                    : std::to_string(present.size()) + " ports already there are";
            ctx.console.Out(
                "Waiting for adapters (" + Printable(watched) + "); " + there +
                " left alone. Next node id: " +
                (first ? std::to_string(*first) : std::string("none left")) +
                ". Ledger: " + Printable(path) +
                (IsDatabaseLedger(path) ? ", fleet " + Printable(ledger_.Fleet()) : "") +
                ". Stop with Ctrl+C.\n");
        }
        // On a terminal, one line at the foot says what the station is doing.
        std::optional<ProgressBoard> board;
        if (!json) {
            board.emplace(ctx.console, "provision", 0, "waiting for adapters");
        }
        const StationHooks hooks{
            CommandHooks(ctx, false, json, board ? &board.value() : nullptr),
            [&ctx, json](const ProvisionedModule& done) {
                ctx.console.Out(ProvisionedLine(done, json));
            },
            [&ctx](const std::string& warning) { ctx.console.Error(Printable(warning)); },
            [&ctx](const std::string& why) { ctx.console.Error(LedgerLostText(why)); },
            [&ctx] { ctx.console.Error("ledger: back; writing modules again"); }};
        ProvisionStation station(plan, hooks, *ledger, fleet, node_ids);
        const std::optional<StationTally> tally = station.Run(std::move(sources), present);
        if (!tally) {
            ctx.console.Error("provision: cannot make a pipe");
            return kExitDevice;
        }
        ctx.console.Out(StationSummary(*tally, json));
        return kExitOk;
    }

    // A station that could not start ends its stream with the keys of the last event.
    std::string JsonFailure(const std::string& error) const override {
        nlohmann::ordered_json j =
            FailureJson({"event", "ok", "failed", "interrupted", "elsewhere", "node_ids",
                         "node_ids_not_verified"},
                        error);
        j["event"] = "stopped";
        return JsonLine(j);
    }

  private:
    // Opens the ledger and reads the fleet from it; the reason when it is out of reach for
    // now. Throws UsageError when it cannot be a ledger or refuses the station.
    std::optional<std::string> OpenStationLedger(RunContext& ctx,
                                                 std::unique_ptr<LedgerStore>& ledger,
                                                 FleetState& fleet) const {
        try {
            ledger = ledger_.OpenForWaiting();
            fleet = FleetState();
            ledger->CatchUp([&fleet](const LedgerRecord& r) { fleet.See(r); },
                            [&ctx](const std::string& w) { ctx.console.Error(Printable(w)); });
            return std::nullopt;
        } catch (const LedgerUnreachable& e) {
            ledger.reset();
            return e.what();
        } catch (const LedgerError& e) {
            throw UsageError("--ledger: " + std::string(e.what()));
        }
    }

    SettingsOptions settings_;
    LedgerOptions ledger_;
    RegionOption region_;
    std::string step_;
    CLI::Option* step_option_ = nullptr;
    bool reuse_ = false;
    bool detect_ = false;
    bool force_ = false;
    PortOptions line_;
};

}  // namespace

std::unique_ptr<Command> MakeProvisionCommand() {
    return std::make_unique<ProvisionCommand>();
}

}  // namespace tovra::cli
