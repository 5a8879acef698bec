#include <optional>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/commands/command_options.h"
#include "cli/commands/json_output.h"
#include "cli/commands/ledger_options.h"
#include "cli/commands/provision_report.h"
#include "cli/commands/region_option.h"
#include "cli/commands/site_plan_file.h"
#include "cli/commands/write_report.h"
#include "cli/framework/cli.h"
#include "cli/framework/command.h"
#include "cli/framework/progress_board.h"
#include "cli/framework/usage_error.h"
#include "fleet/node_id_plan.h"
#include "ledger/local_system.h"
#include "protocol/units.h"
#include "provision/ledger_retry.h"
#include "provision/provision_station.h"
#include "radio/regions.h"
#include "serial/port_list.h"
#include "settings/byte_text.h"
#include "settings/field_table.h"
#include "settings/frame_check.h"
#include "settings/json_text.h"
#include "settings/settings_fields.h"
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
            "Wait for adapters to be plugged in and write the profile (or a site plan's group) "
            "to each, with the next node id, until Ctrl+C");
        settings_.Add(*sub);
        plan_option_ =
            sub->add_option("--plan", plan_file_,
                            "A site plan (YAML): write the settings and node ids it gives the "
                            "group of --group, instead of a profile; modules beyond the "
                            "group's count are refused")
                ->type_name("SITE.yaml");
        group_option_ = sub->add_option("--group", group_, "With --plan: the group to provision")
                            ->type_name("NAME");
        step_option_ = sub->add_option("--node-id-step", step_, "Node ids go start, start+K, ...")
                           ->type_name("K");
        ledger_.Add(*sub, false);
        sub->add_flag("--reuse", reuse_,
                      "Hand out node ids from --node-id even where the ledger shows them given "
                      "before (otherwise a first node id given before is refused)");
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
        std::optional<site::Plan> site_plan;
        const site::PlannedGroup* group = nullptr;
        if (plan_option_->count() > 0) {
            site_plan = PlanOfFile(plan_file_);
            group = &GroupNamed(*site_plan, group_);
            plan.write.change = GroupChange(*group);
            if (step_option_->count() > 0) {
                throw UsageError("--node-id-step: the plan gives the group's node ids");
            }
        } else if (group_option_->count() > 0) {
            throw UsageError("--group: goes with --plan, the site plan the group is in");
        } else {
            plan.write.change = Check(settings_);
        }
        if (!settings_.texts[static_cast<std::size_t>(Field::Frequency)].empty() &&
            plan.write.change.frequency) {
            if (const auto note = FrequencyRoundingNote(
                    settings_.texts[static_cast<std::size_t>(Field::Frequency)],
                    *plan.write.change.frequency)) {
                ctx.console.Error(*note);
            }
        }
        if (!plan.write.change.node_id && group == nullptr) {
            throw UsageError(
                "provision: needs the first node id, from --node-id or node_id in the profile");
        }
        const std::uint16_t step =
            step_option_->count() > 0 ? ParseNodeIdStep(step_, "--node-id-step") : 1;
        // Node ids the module could never receive with this profile are passed over.
        const SettingsChange profile = plan.write.change;
        auto unsendable = [profile](std::uint16_t id) {
            SettingsChange change = profile;
            change.node_id = id;
            ModuleSettings planned = InitialWindowSettings();
            ApplyChange(change, planned);
            return UnsendableReason(planned, change.GivenFields());
        };
        auto sendable = [unsendable](std::uint16_t id) { return !unsendable(id).has_value(); };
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

        if (group != nullptr) {
            // The plan's node ids are the group's: one the module could not receive is the
            // plan's fault, said before anything is watched.
            for (const std::uint16_t id : group->node_ids) {
                if (const auto why = unsendable(id)) {
                    throw UsageError("--plan: group " + Printable(group->name) + ", node id " +
                                     std::to_string(id) + ": " + *why);
                }
            }
            // The plan keeps its region's rules; another region's would be the wrong ones.
            const radio::Region* region = region_.option->count() > 0 ? region_.Resolve() : nullptr;
            if (region != nullptr && radio::FindRegion(site_plan->region) != region) {
                throw UsageError("--region: the plan is for " + site_plan->region +
                                 "; leave --region out, or plan the site for that region");
            }
        } else if (const radio::Region* region = region_.Resolve()) {
            PrintWarnings(ctx.console, ChangeWarnings(*region, profile));
        }
        // What the ledger holds so far, read once; the station keeps it up to date. A
        // database out of reach is waited for below, once adapters are watched.
        const std::string path = ledger_.ShownName();
        std::unique_ptr<LedgerStore> ledger;
        FleetState fleet;
        std::optional<std::string> unreachable;
        try {
            OpenStationLedger(ctx, ledger, fleet);
        } catch (const LedgerUnreachable& e) {
            unreachable = e.what();
        }
        const NodeIdPlan node_ids = group != nullptr
                                        ? NodeIdPlan(group->node_ids, GroupFullText(*group))
                                        : NodeIdPlan(*profile.node_id, step, sendable);
        // A first node id some module has already is refused before any port is watched;
        // a group's node ids given before are passed over, and none left is refused.
        auto refuse = [&] {
            if (group != nullptr) {
                RefuseFullGroup(fleet, *group, node_ids);
            } else {
                RefuseGivenStart(*ledger, fleet, *profile.node_id, node_ids);
            }
        };
        if (!unreachable) {
            refuse();
        }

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
            const LedgerWait wait{ctx.stop, line.trace ? &ctx.console : nullptr, {}};
            if (RetryLedger(wait, unreachable, [&] { OpenStationLedger(ctx, ledger, fleet); })) {
                ctx.console.Out(StationSummary({}, json));
                return kExitOk;
            }
            ctx.console.Error("ledger: back; writing modules again");
            refuse();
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
            nlohmann::ordered_json waiting{
                {"event", "waiting"},
                {"watching", watching},
                {"present", present},
                {"next_node_id", first ? nlohmann::ordered_json(*first) : nullptr},
                {"ledger", path}};
            if (group != nullptr) {
                waiting["group"] = {
                    {"name", group->name}, {"plan", plan_file_}, {"node_ids", group->node_ids}};
            }
            ctx.console.Out(JsonText(waiting) + "\n");
        } else {
            const std::string there =
                present.size() == 1 ? "1 port already there is"
                                    : std::to_string(present.size()) + " ports already there are";
            ctx.console.Out(
                "Waiting for adapters (" + Printable(watched) + "); " + there +
                " left alone. Next node id: " +
                (first ? std::to_string(*first) : std::string("none left")) +
                (group != nullptr
                     ? " (group " + Printable(group->name) + ": node ids " + GroupIds(*group) + ")"
                     : std::string()) +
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
        nlohmann::ordered_json j = FailureJson({"event", "ok", "failed", "interrupted", "elsewhere",
                                                "node_ids", "node_ids_not_verified"},
                                               error);
        j["event"] = "stopped";
        return JsonLine(j);
    }

  private:
    // The group's settings from the plan, with the options of fields the plan leaves to
    // the module (mode, the module's UART) on top; a profile, or an option the plan gives
    // the value of, is refused: the plan is what the site's modules are audited against.
    SettingsChange GroupChange(const site::PlannedGroup& group) const {
        if (settings_.profile_option != nullptr && settings_.profile_option->count() > 0) {
            throw UsageError("--profile: not with --plan; the plan gives the group's settings");
        }
        const SettingsChange options = Check(settings_);
        for (const Field f : options.GivenFields()) {
            if (f == Field::NodeId || RowOf(f).given(group.change)) {
                throw UsageError(std::string(FieldOption(f)) + ": the plan gives the " +
                                 std::string(FieldName(f)) + " of group " + Printable(group.name) +
                                 "; change the plan instead");
            }
        }
        return group.change.OverriddenBy(options);
    }

    static std::string GroupIds(const site::PlannedGroup& group) {
        std::string ids;
        for (const std::uint16_t id : group.node_ids) {
            ids += (ids.empty() ? "" : ", ") + std::to_string(id);
        }
        return ids;
    }

    // What a module beyond the group's count is told.
    static std::string GroupFullText(const site::PlannedGroup& group) {
        const std::size_t n = group.node_ids.size();
        return "nothing was written: group " + Printable(group.name) + " has its " +
               std::to_string(n) + (n == 1 ? " module" : " modules") + " already (node " +
               (n == 1 ? "id " : "ids ") + GroupIds(group) + " given); this one is beyond the plan";
    }

    // A group of a plan carries on with its node ids not yet given; when every one is, there
    // is nothing to provision, unless --reuse.
    void RefuseFullGroup(const FleetState& fleet, const site::PlannedGroup& group,
                         const NodeIdPlan& node_ids) const {
        if (!reuse_ && !node_ids.Next(fleet)) {
            throw UsageError("provision: every node id of group " + Printable(group.name) +
                             " was given before (" + GroupIds(group) +
                             "): its modules are all written; give --reuse to write them again");
        }
    }

    // Node ids start where the user said: one the ledger shows given to a module already is
    // refused, naming the module and the next free one, unless --reuse.
    void RefuseGivenStart(LedgerStore& ledger, const FleetState& fleet, std::uint16_t start,
                          const NodeIdPlan& node_ids) const {
        if (reuse_ || !fleet.Used(start)) {
            return;
        }
        std::optional<LedgerRecord> holder;
        try {
            holder = HolderOf(ledger, start, [](const std::string&) {});
        } catch (const LedgerError&) {
            // Who has it is only a help to the message; that it is given is known.
        }
        std::string who = "a module";
        if (holder) {
            who = holder->stable_id.empty() ? "the module on " + Printable(holder->port)
                                            : Printable(holder->stable_id);
            who += " (" + ledger_.ShownName() + "#" + std::to_string(holder->number) +
                   (holder->time.empty() ? "" : ", " + Printable(holder->time)) + ")";
        }
        const auto next = node_ids.Next(fleet);
        throw UsageError(
            "provision: node id " + std::to_string(start) + " was given before, to " + who + "; " +
            (next ? "the next free one is " + std::to_string(*next) +
                        ": start there with --node-id " + std::to_string(*next) + ", or give"
                  : "no node id from there on is free; give") +
            " --reuse to hand out node ids the ledger shows again");
    }

    // Opens the ledger and reads the fleet from it. Throws LedgerUnreachable (with no
    // ledger left) when it is out of reach for now, UsageError when it cannot be a ledger or
    // refuses the station.
    void OpenStationLedger(RunContext& ctx, std::unique_ptr<LedgerStore>& ledger,
                           FleetState& fleet) const {
        try {
            ledger = ledger_.OpenForWaiting();
            fleet = FleetState();
            ledger->CatchUp([&fleet](const LedgerRecord& r) { fleet.See(r); },
                            [&ctx](const std::string& w) { ctx.console.Error(Printable(w)); });
        } catch (const LedgerUnreachable&) {
            ledger.reset();
            throw;
        } catch (const LedgerError& e) {
            throw UsageError("--ledger: " + std::string(e.what()));
        }
    }

    SettingsOptions settings_;
    std::string plan_file_;
    CLI::Option* plan_option_ = nullptr;
    std::string group_;
    CLI::Option* group_option_ = nullptr;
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
