/*
 * Tests a site plan by sending each group's traffic at random moments and counting, per group, the
 * messages heard, lost and heard across groups, against the loss the plan predicts. Run parses the
 * options and builds a SiteTestPlan from the plan and site files. It scales each group's rate by
 * --speed, checks that the counts fit one run, and maps every module to a port. Those ports are
 * either simulated modules started on --air or links in the virtual port directory. RunSiteTest
 * fills per-group tallies, and Report sets each against its bound, printing a table or JSON and
 * naming the first group that breaks.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/commands/air_name_posix.h"
#include "cli/commands/command_options.h"
#include "cli/commands/json_output.h"
#include "cli/commands/simulated_site_posix.h"
#include "cli/commands/site_plan_file.h"
#include "cli/framework/cli.h"
#include "cli/framework/command.h"
#include "cli/framework/text_table.h"
#include "cli/framework/usage_error.h"
#include "linktest/site_test_run.h"
#include "protocol/units.h"
#include "radio/airtime.h"
#include "radio/module_radio.h"
#include "radio/number_text.h"
#include "radio/test_message.h"
#include "serial/port_list.h"
#include "settings/values.h"

namespace tovra::cli {

namespace {

// A group's losses may exceed the prediction by this many standard deviations of the count
// before the run calls it more than predicted. Collisions take packets in pairs, so the
// variance is taken as twice the binomial's.
constexpr double kDeviations = 4.0;

// The most a group may lose: n p plus kDeviations standard deviations, and 2 for the
// rounding of small counts.
double LossBound(std::size_t sent, double p) {
    // With 1000 sent and p 0.1 the bound is 100 + 4 * sqrt(180) + 2, about 155.7 messages.
    return static_cast<double>(sent) * p +
           kDeviations * std::sqrt(2.0 * static_cast<double>(sent) * p * (1.0 - p)) + 2.0;
}

using radio::Fixed;

class SiteTestCommand : public Command {
  public:
    CLI::App* Register(CLI::App& app) override {
        CLI::App* sub = app.add_subcommand(
            "site-test",
            "Send each group's traffic of a site plan at random moments and count, per group, "
            "what was heard and lost beside the loss the plan predicts");
        // The plan is required; there is nothing to test without one.
        sub->add_option("--plan", plan_, "The site's plan file")->type_name("FILE")->required();
        sub->add_option("--air", air_,
                        "Run the site's modules here, simulated, on the shared air NAME, for the "
                        "test; without it the modules are reached on the links pumps-1, "
                        "pumps-2, ... in the virtual port directory (as simulate --plan makes)")
            ->type_name("NAME");
        sub->add_option("--duration", duration_, "How long the modules send, in seconds")
            ->type_name("SECONDS")
            ->capture_default_str();
        sub->add_option("--speed", speed_,
                        "Send K times as many messages as planned, to see in a short run what a "
                        "long one shows; the predicted loss is then that of the K times "
                        "higher load")
            ->type_name("K")
            ->capture_default_str();
        sub->add_option("--seed", seed_,
                        "Seed of the moments the messages are sent at: the same seed gives the "
                        "same moments")
            ->type_name("N")
            ->capture_default_str();
        sub->add_flag("--json", json_, "Print the result as JSON");
        return sub;
    }

    int Run(RunContext& ctx) override {
        // Duration 0.1 s to one day; speed 1 to 10000 times the planned rate; the seed covers the
        // 32-bit unsigned range.
        const double duration = ParseNumber(duration_, 0.1, 86400.0, "--duration");
        const double speed = ParseNumber(speed_, 1.0, 10000.0, "--speed");
        const auto seed = static_cast<unsigned>(ParseInteger(seed_, 0, 4294967295LL, "--seed"));
        const std::string air_folder = AirFolder();
        const site::Plan plan = PlanSiteFile(plan_);
        if (!plan.Feasible()) {
            return Fail(ctx, InfeasibleText(plan));
        }
        std::size_t modules = 0;
        for (const site::PlannedGroup& g : plan.groups) {
            modules += g.node_ids.size();
        }
        if (modules > kMostSiteModules) {
            throw UsageError("--plan: " + std::to_string(modules) +
                             " modules; site-test runs up to " + std::to_string(kMostSiteModules));
        }
        // The site file is read beside the plan, and site.groups[i] is paired with plan.groups[i],
        // so both must list their groups in the same order.
        const site::Site site = site::LoadSite(plan_);
        SiteTestPlan test;
        test.duration = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(duration));
        test.seed = seed;
        double longest_ms = 0.0;
        std::vector<std::string> warnings;
        for (std::size_t i = 0; i < plan.groups.size(); ++i) {
            const site::PlannedGroup& g = plan.groups[i];
            const site::Group& given = site.groups[i];
            SiteTestGroup group;
            group.name = g.name;
            // 360 messages an hour at --speed 10 gives 1 message a second.
            group.messages_per_second = given.messages_per_hour / 3600.0 * speed;
            group.message_bytes =
                std::max<std::size_t>(given.payload_bytes, radio::kSmallestMessage);
            if (given.payload_bytes < radio::kSmallestMessage) {
                warnings.push_back("group " + g.name + ": messages of " +
                                   std::to_string(given.payload_bytes) + " bytes go out as " +
                                   std::to_string(radio::kSmallestMessage) +
                                   " (a number and a checksum need that many): longer on the air "
                                   "than planned");
            }
            // Allows five standard deviations plus 10 above the expected count: 60 expected
            // messages need room for about 108.7.
            const double expected = group.messages_per_second * duration;
            if (expected + 5.0 * std::sqrt(expected) + 10.0 >
                static_cast<double>(SiteTestMessageCapacity(modules))) {
                throw UsageError("--duration, --speed: about " + Fixed(expected, 0) +
                                 " messages per module of group " + g.name + "; one run tells " +
                                 std::to_string(SiteTestMessageCapacity(modules)) + " apart at " +
                                 std::to_string(modules) +
                                 " modules: shorten the run or lower the speed");
            }
            // A factor and bandwidth with no known modulation add no time on air to the longest.
            if (const auto m = radio::ModulationOf(g.factor, g.bandwidth)) {
                longest_ms = std::max(
                    longest_ms,
                    radio::ComputeAirtime(*m, {}, static_cast<unsigned>(group.message_bytes))
                        .time_on_air_ms);
            }
            test.groups.push_back(group);
        }
        // One second plus twice the longest time on air: a longest message of 400 ms gives 1800
        // ms.
        test.linger = std::chrono::milliseconds(1000 + static_cast<long>(2 * longest_ms));
        std::vector<std::unique_ptr<sim::SimulatedModule>> simulated;
        const std::string links = VirtualPortDirectory();
        if (!air_folder.empty()) {
            std::string error;
            // With --air the modules start with window defaults, no faults and no link directory,
            // and are reached by their own port paths.
            if (!StartSimulatedSite(plan, InitialWindowSettings(), {}, air_folder, "", simulated,
                                    {}, error)) {
                return Fail(ctx, "cannot start a simulated module: " + error);
            }
        }
        // Counts modules across all groups in plan order, and simulated is indexed in that same
        // order.
        std::size_t at = 0;
        for (std::size_t i = 0; i < plan.groups.size(); ++i) {
            for (std::size_t n = 0; n < plan.groups[i].node_ids.size(); ++n) {
                test.groups[i].ports.push_back(
                    air_folder.empty() ? links + "/" + SiteLinkName(plan.groups[i].name, n)
                                       : simulated[at]->PortPath());
                ++at;
            }
        }
        if (!json_) {
            ctx.console.Out("Sending for " + Fixed(duration, 1) + " s from " +
                            std::to_string(modules) + " modules in " +
                            std::to_string(plan.groups.size()) + " groups...\n");
        }
        std::vector<SiteGroupTally> tallies;
        std::string error;
        // The stop token lets Ctrl+C end the sending early; the simulated modules are stopped
        // whether or not the run succeeded.
        const bool ran = RunSiteTest(test, tallies, ctx.stop, error);
        for (auto& m : simulated) {
            m->Stop();
        }
        if (!ran) {
            return Fail(ctx, error);
        }
        return Report(ctx, plan, tallies, speed, duration, warnings);
    }

    // A failure document carries the same keys as a report, so readers of the JSON find the same
    // fields either way.
    std::string JsonFailure(const std::string& error) const override {
        return JsonDocument(FailureJson(Keys(), error));
    }

  private:
    static std::vector<std::string> Keys() {
        return {"region", "duration_s", "speed", "groups", "warnings"};
    }

    std::string AirFolder() const { return air_.empty() ? std::string() : AirFolderOf(air_); }

    int Fail(RunContext& ctx, const std::string& error) const {
        if (json_) {
            ctx.console.Out(JsonFailure(error));
        } else {
            ctx.console.Error("site-test: " + error);
        }
        return kExitDevice;
    }

    int Report(RunContext& ctx, const site::Plan& plan, const std::vector<SiteGroupTally>& tallies,
               double speed, double duration, const std::vector<std::string>& warnings) const {
        std::string error;
        nlohmann::ordered_json groups = nlohmann::ordered_json::array();
        std::vector<std::vector<std::string>> rows{{"group", "sent", "received", "lost", "loss %",
                                                    "predicted %", "at most", "crossed", ""}};
        for (std::size_t i = 0; i < tallies.size(); ++i) {
            const SiteGroupTally& t = tallies[i];
            // The load scales with the speed: G K on the same channel and spreading factor.
            const double predicted = 1.0 - std::exp(-2.0 * plan.groups[i].offered_load * speed);
            // A group with no listeners cannot count losses, so it always passes and its counts
            // show as null or "-".
            const bool heard = t.listeners > 0;
            const double bound = LossBound(t.sent, predicted);
            const bool within = !heard || static_cast<double>(t.lost) <= bound;
            // Only the first failing group is reported, and within a group an excess loss takes
            // precedence over crossed messages.
            if (!within && error.empty()) {
                error = "group " + t.name + " lost " + std::to_string(t.lost) + " of " +
                        std::to_string(t.sent) + " messages, more than the plan's prediction " +
                        "allows (" + Fixed(bound, 0) + ")";
            }
            if (t.crossed > 0 && error.empty()) {
                error = "group " + t.name + " heard " + std::to_string(t.crossed) +
                        " message(s) of other groups";
            }
            const double measured =
                heard && t.sent > 0 ? static_cast<double>(t.lost) / t.sent : 0.0;
            groups.push_back({
                {"name", t.name},
                {"modules", t.listeners + 1},
                {"sent", t.sent},
                {"received", heard ? nlohmann::ordered_json(t.received) : nullptr},
                {"lost", heard ? nlohmann::ordered_json(t.lost) : nullptr},
                {"loss_percent", heard && t.sent > 0
                                     ? nlohmann::ordered_json(std::round(measured * 1e4) / 100)
                                     : nullptr},
                {"predicted_loss_percent", std::round(predicted * 1e4) / 100},
                {"most_lost",
                 heard ? nlohmann::ordered_json(static_cast<std::size_t>(bound)) : nullptr},
                {"crossed", t.crossed},
                {"broken", t.broken},
                {"within_prediction", within},
            });
            rows.push_back(
                {t.name, std::to_string(t.sent), heard ? std::to_string(t.received) : "-",
                 heard ? std::to_string(t.lost) : "-",
                 heard && t.sent > 0 ? Fixed(100 * measured, 1) : "-", Fixed(100 * predicted, 1),
                 heard ? std::to_string(static_cast<std::size_t>(bound)) : "-",
                 std::to_string(t.crossed),
                 !heard ? "nobody to hear" : (within ? "" : "MORE THAN PREDICTED")});
        }
        // Stopping early is reported only when no group failed; either way the exit code becomes
        // kExitDevice.
        if (error.empty() && ctx.stop.Requested()) {
            error = "stopped early; the counts so far";
        }
        if (json_) {
            nlohmann::ordered_json j{{"region", plan.region}, {"duration_s", duration},
                                     {"speed", speed},        {"groups", groups},
                                     {"warnings", warnings},  {"error", OrNull(error)}};
            ctx.console.Out(JsonDocument(j));
        } else {
            ctx.console.Out(TextTable(rows, {1, 2, 3, 4, 5, 6, 7}));
            for (const std::string& w : warnings) {
                ctx.console.Error("warning: " + w);
            }
            if (!error.empty()) {
                ctx.console.Error("site-test: " + error);
            }
        }
        // Any excess loss, crossed message or early stop makes the exit code kExitDevice.
        return error.empty() ? kExitOk : kExitDevice;
    }

    std::string plan_, air_;
    std::string duration_ = "60", speed_ = "1", seed_ = "1";
    bool json_ = false;
};

}  // namespace

// Returns a fresh, unregistered site-test command.
std::unique_ptr<Command> MakeSiteTestCommand() {
    return std::make_unique<SiteTestCommand>();
}

}  // namespace tovra::cli
