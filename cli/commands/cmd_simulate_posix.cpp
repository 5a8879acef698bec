/*
 * Runs one or more simulated modules, each on its own pseudo-terminal, until the run is stopped,
 * and offers their fault behaviour as options. Numeric options are kept as text and parsed in Run
 * with fixed ranges. CheckAir folds the air options into a copy of the faults and yields the air's
 * folder. From there either RunPlan starts a whole site from a plan file, or Run starts --count
 * modules with counted-up node ids and seeds. Both paths end in Serve, which reopens lost ports
 * until the stop signal and then stops every module.
 */
#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/commands/air_name_posix.h"
#include "cli/commands/command_options.h"
#include "cli/commands/simulated_site_posix.h"
#include "cli/commands/site_plan_file.h"
#include "cli/framework/cli.h"
#include "cli/framework/command.h"
#include "cli/framework/usage_error.h"
#include "protocol/units.h"
#include "serial/port_list.h"
#include "settings/values.h"
#include "sim/port_link.h"
#include "sim/simulated_module.h"

namespace tovra::cli {

namespace {

class SimulateCommand : public Command {
  public:
    // Binds each option to a member field; flags write straight into faults_, while numbers and
    // names stay text until Run or CheckAir parses them.
    CLI::App* Register(CLI::App& app) override {
        CLI::App* sub = app.add_subcommand(
            "simulate", "Run a simulated module on a pseudo-terminal until Ctrl+C");
        plan_option_ = sub->add_option("--plan", plan_,
                                       "Run every module of the site in the plan file on the air "
                                       "--air, each with its group's planned settings and node "
                                       "id, on a link named after its group and place (pumps-1, "
                                       "pumps-2, ...) in the virtual port directory")
                           ->type_name("FILE");
        sub->add_option("--link", links_,
                        "Link to create for the port (default: the first free name of sim0, "
                        "sim1, ... in the virtual port directory); with --count, once per "
                        "module")
            ->type_name("PATH");
        // Kept so RunPlan can tell whether --count was actually given, since count_ holds the
        // default "1" either way.
        count_option_ =
            sub->add_option("--count", count_,
                            "Run N modules, each on its own port, with node ids counting up from "
                            "--node-id")
                ->type_name("N")
                ->capture_default_str();
        sub->add_option("--air", air_,
                        "Make the modules radios on the shared air NAME: what one sends on its "
                        "UART, modules on the same air with the same frequency, spreading "
                        "factor, bandwidth and net id hear after its time on air")
            ->type_name("NAME");
        sub->add_option("--air-loss", air_loss_,
                        "Fault: the share (0..1) of packets a module does not hear")
            ->type_name("P");
        sub->add_option("--air-corrupt", air_corrupt_,
                        "Fault: the share (0..1) of packets a module hears with a byte changed")
            ->type_name("P");
        sub->add_option("--air-duplicate", air_duplicate_,
                        "Fault: the share (0..1) of packets a module hears twice")
            ->type_name("P");
        sub->add_option("--air-delay", air_delay_,
                        "Fault: each packet heard up to MS milliseconds late, at random, so "
                        "that packets may arrive out of order")
            ->type_name("MS");
        sub->add_flag("--air-no-collisions", no_collisions_,
                      "Packets whose times on air overlap on one channel and spreading factor "
                      "are heard all the same, as if each had the air to itself (by default "
                      "both are lost)");
        sub->add_option("--air-seed", air_seed_,
                        "Seed of the air's faults: the same seed gives the same faults")
            ->type_name("N")
            ->capture_default_str();
        // Adds the module settings options to this subcommand; Run and RunPlan both overlay them
        // on the initial window settings.
        settings_.Add(*sub);
        sub->add_option("--module-version", version_,
                        "Version selector to start with: v1.7 "
                        "or v1.8")
            ->type_name("VERSION")
            ->capture_default_str();
        sub->add_flag("--no-reply", faults_.no_reply, "Fault: swallow every request");
        sub->add_flag("--no-write-reply", faults_.no_write_reply,
                      "Fault: take every Write All but never answer it");
        sub->add_flag("--silent-after-write", faults_.silent_after_write,
                      "Fault: take a Write All, then answer nothing more (that Write All "
                      "included), as a module that hangs after a write");
        sub->add_flag("--bad-checksum", faults_.bad_checksum, "Fault: corrupt every checksum");
        sub->add_option("--delay", delay_, "Fault: wait MS milliseconds before replying")
            ->type_name("MS");
        sub->add_option("--split-gap", split_gap_,
                        "Fault: send replies a byte at a time, MS milliseconds apart")
            ->type_name("MS");
        sub->add_option("--noise", noise_, "Fault: N random bytes before each reply")
            ->type_name("N");
        sub->add_flag("--short-reply", faults_.short_reply,
                      "Fault: answer settings requests with a short reply");
        // Kept only so --pace-whole can exclude it; CLI11 then rejects the two flags given
        // together.
        CLI::Option* pace =
            sub->add_flag("--pace", faults_.pace, "Send at the module's line speed, byte by byte");
        sub->add_flag("--pace-whole", faults_.pace_whole,
                      "Hand each reply over whole once its last byte would have arrived at the "
                      "module's line speed (request included), as a USB adapter delivers it")
            ->excludes(pace);
        sub->add_flag("--match-line", faults_.match_line,
                      "Answer only when the line's speed and parity match the module's UART");
        sub->add_flag("--echo", faults_.echo,
                      "Fault: the line hands every byte sent straight back, as an RS-485 "
                      "adapter or a loopback plug does (with --no-reply: no module at all)");
        sub->add_flag("--stream-noise", faults_.stream_noise,
                      "Fault: hand the line random bytes without end while a tool holds the "
                      "port open");
        sub->add_option("--lose-after", lose_after_,
                        "Fault: close the port after N replies (a fresh one follows)")
            ->type_name("N");
        return sub;
    }

    // Works on a copy of the parsed flags; each numeric fault is parsed only when given, so an
    // absent option leaves the Faults default in place.
    int Run(RunContext& ctx) override {
        sim::Faults faults = faults_;
        if (!delay_.empty()) {
            faults.delay_ms = static_cast<int>(ParseInteger(delay_, 0, 60000, "--delay"));
        }
        if (!split_gap_.empty()) {
            faults.split_gap_ms =
                static_cast<int>(ParseInteger(split_gap_, 0, 10000, "--split-gap"));
        }
        if (!noise_.empty()) {
            faults.noise_bytes = static_cast<std::size_t>(ParseInteger(noise_, 0, 4096, "--noise"));
        }
        if (!lose_after_.empty()) {
            faults.lose_after =
                static_cast<int>(ParseInteger(lose_after_, 0, 1000000, "--lose-after"));
        }
        // Checked before the --plan branch so the air fault options and seed apply to both paths,
        // and a misplaced air option fails the same way in either.
        const std::string air_folder = CheckAir(faults);
        if (!plan_.empty()) {
            return RunPlan(ctx, faults, air_folder);
        }
        // Parsed after the plan branch, because a plan gives its own module count; here 1 to 64
        // modules.
        const auto count = static_cast<std::size_t>(ParseInteger(count_, 1, 64, "--count"));
        // Fewer links than modules is allowed, and the rest are named automatically in Start; two
        // --link options with the default count of 1 fail here, suggesting --count 2.
        if (links_.size() > count) {
            throw UsageError("--link: " + std::to_string(links_.size()) + " links for " +
                             std::to_string(count) + " module(s); give --count " +
                             std::to_string(links_.size()));
        }
        // Window defaults first, then the settings options on top, then the starting version, so
        // the version option always wins.
        ModuleSettings initial = InitialWindowSettings();
        ApplyChange(Check(settings_), initial);
        initial.VersionCode = ParseVersionName(version_, "--module-version");
        std::vector<std::unique_ptr<sim::SimulatedModule>> modules;
        for (std::size_t i = 0; i < count; ++i) {
            sim::Faults own = faults;
            // Module i gets seed plus i: with --air-seed 1 and --count 3 the seeds are 1, 2 and 3.
            own.air_seed = faults.air_seed + static_cast<unsigned>(i);  // each hears its own luck
            // Each its own node id, counted up from the one given, as a fleet would have.
            ModuleSettings settings = initial;
            // Node ids count up from the given one; the cast to 16 bits wraps past 65535.
            SetNodeId(settings, static_cast<std::uint16_t>(NodeIdOf(initial) + i));
            modules.push_back(std::make_unique<sim::SimulatedModule>(settings, own));
            // The object is held by unique_ptr, so this reference stays valid as the vector grows
            // in later rounds.
            sim::SimulatedModule& module = *modules.back();
            module.SetAir(air_folder);
            // An empty string asks Start for the first free automatic name.
            if (!Start(module, i < links_.size() ? links_[i] : std::string())) {
                ctx.console.Error("simulate: cannot start: " + module.LastError());
                // One module that cannot start ends the whole run with kExitDevice, before Serve
                // is reached.
                return kExitDevice;
            }
            Announce(ctx, module);
        }
        return Serve(ctx, modules, air_folder);
    }

  private:
    // Runs the modules until the run is stopped (Ctrl+C, SIGTERM, SIGHUP), which ends in
    // exit 128 + n; a module whose port was lost gets a fresh one under the same link.
    int Serve(RunContext& ctx, std::vector<std::unique_ptr<sim::SimulatedModule>>& modules,
              const std::string& air_folder) {
        if (!air_folder.empty()) {
            ctx.console.Out("Air: " + air_ + "\n");
        }
        ctx.console.Out("Stop with Ctrl+C.\n");
        // Wakes every 200 ms until stop is requested, checking every module each time for a lost
        // port.
        while (!ctx.stop.WaitFor(std::chrono::milliseconds(200))) {
            for (auto& m : modules) {
                sim::SimulatedModule& module = *m;
                if (!module.PortLost()) {
                    continue;
                }
                // As with an adapter plugged back in: a fresh port under the same link.
                ctx.console.Out("Port lost (after " + std::to_string(module.RepliesSent()) +
                                " replies); opening a fresh one.\n");
                // A port that cannot be reopened ends the run at once with kExitDevice, leaving
                // the loop below unreached.
                if (!module.Restart()) {
                    ctx.console.Error("simulate: cannot reopen: " + module.LastError());
                    return kExitDevice;
                }
                Announce(ctx, module);
            }
        }
        // Each module is stopped only once the stop signal has ended the polling loop.
        for (auto& m : modules) {
            m->Stop();
        }
        ctx.console.Out("Stopped.\n");
        return kExitOk;
    }

    // --plan: every module of the site, its group's settings over those of the options.
    int RunPlan(RunContext& ctx, const sim::Faults& faults, const std::string& air_folder) {
        // A site's modules must share an air, so a plan without --air is a usage error.
        if (air_folder.empty()) {
            throw UsageError("--plan: goes with --air NAME (the site's modules share an air)");
        }
        // count() reports whether the option appeared on the command line, so the default count of
        // "1" does not trip this check.
        if (count_option_->count() > 0 || !links_.empty()) {
            throw UsageError(
                "--plan: the site's plan gives the modules and their links; leave out --count "
                "and --link");
        }
        const site::Plan plan = PlanSiteFile(plan_);
        if (!plan.Feasible()) {
            ctx.console.Error("simulate: " + InfeasibleText(plan));
            return kExitDevice;
        }
        // The number of modules is the sum of every group's node ids, capped at kMostSiteModules.
        std::size_t total = 0;
        for (const site::PlannedGroup& g : plan.groups) {
            total += g.node_ids.size();
        }
        if (total > kMostSiteModules) {
            throw UsageError("--plan: " + std::to_string(total) + " modules; simulate runs up to " +
                             std::to_string(kMostSiteModules));
        }
        // A plan's links are made in the virtual port directory, so the run cannot go on without
        // one.
        const std::string directory = VirtualPortDirectory();
        if (directory.empty()) {
            throw UsageError(
                "--plan: no virtual port directory for the links (is "
                "XDG_RUNTIME_DIR set?)");
        }
        // Built the same way as in Run: window defaults, then the settings options, then the
        // version.
        ModuleSettings initial = InitialWindowSettings();
        ApplyChange(Check(settings_), initial);
        initial.VersionCode = ParseVersionName(version_, "--module-version");
        std::vector<std::unique_ptr<sim::SimulatedModule>> modules;
        std::string error;
        // Starts every module of the plan, calling Announce for each one started; on failure the
        // reason comes back in error.
        if (!StartSimulatedSite(
                plan, initial, faults, air_folder, directory, modules,
                [&](const sim::SimulatedModule& module) { Announce(ctx, module); }, error)) {
            ctx.console.Error("simulate: cannot start: " + error);
            return kExitDevice;
        }
        return Serve(ctx, modules, air_folder);
    }

    // The air's folder ("" without --air), with the air's faults set in faults.
    std::string CheckAir(sim::Faults& faults) const {
        // An absent share counts as 0.0; a given one must lie in 0..1.
        auto share = [](const std::string& text, const std::string& what) {
            return text.empty() ? 0.0 : ParseNumber(text, 0.0, 1.0, what);
        };
        faults.air_loss = share(air_loss_, "--air-loss");
        faults.air_corrupt = share(air_corrupt_, "--air-corrupt");
        faults.air_duplicate = share(air_duplicate_, "--air-duplicate");
        if (!air_delay_.empty()) {
            faults.air_delay_ms =
                static_cast<int>(ParseInteger(air_delay_, 0, 60000, "--air-delay"));
        }
        // Always parsed, since air_seed_ defaults to "1"; the range covers the full 32-bit
        // unsigned value.
        faults.air_seed =
            static_cast<unsigned>(ParseInteger(air_seed_, 0, 4294967295LL, "--air-seed"));
        faults.air_collisions = !no_collisions_;
        // The seed is left out here because it always has a value; any other air option without
        // --air is a usage error.
        const bool air_faults = !air_loss_.empty() || !air_corrupt_.empty() ||
                                !air_duplicate_.empty() || !air_delay_.empty() || no_collisions_;
        if (air_.empty()) {
            if (air_faults) {
                throw UsageError(
                    "--air-loss, --air-corrupt, --air-duplicate, --air-delay, "
                    "--air-no-collisions: go with --air NAME");
            }
            return {};
        }
        return AirFolderOf(air_);
    }

    // With --link, that link; otherwise the first name of sim0, sim1, ... that no running
    // module or socat pair holds. A name another simulate takes meanwhile is passed over.
    static bool Start(sim::SimulatedModule& module, const std::string& link) {
        // A given link, or no virtual port directory, leaves naming to module.Start.
        const std::string directory = VirtualPortDirectory();
        if (!link.empty() || directory.empty()) {
            return module.Start(link);
        }
        constexpr int kNames = 100;
        // Tries sim0 to sim99, skipping names already held; if sim0 and sim1 are taken, sim2 is
        // tried first.
        for (int n = 0; n < kNames; ++n) {
            const std::string link = directory + "/sim" + std::to_string(n);
            if (sim::PortLinkTaken(link)) {
                continue;
            }
            if (module.Start(link)) {
                return true;
            }
            // A failed start on a name that is now taken means another process took it first, so
            // the next name is tried.
            if (!sim::PortLinkTaken(link)) {
                return false;  // not a race for the name: the reason is in LastError
            }
        }
        // Past sim99 the name sim100 is tried once, without checking whether it is taken.
        return module.Start(directory + "/sim" + std::to_string(kNames));
    }

    // Prints the pseudo-terminal's path, and the link's path when the module has one.
    static void Announce(RunContext& ctx, const sim::SimulatedModule& module) {
        std::string text = "Simulated module on " + module.PortPath() + "\n";
        if (!module.LinkPath().empty()) {
            text += "Link: " + module.LinkPath() + "\n";
        }
        ctx.console.Out(text);
    }

    std::string plan_;
    CLI::Option* plan_option_ = nullptr;
    CLI::Option* count_option_ = nullptr;
    std::vector<std::string> links_;
    std::string count_ = "1";
    bool no_collisions_ = false;
    // Only the seed has a default; the other air options stay empty until given.
    std::string air_, air_loss_, air_corrupt_, air_duplicate_, air_delay_, air_seed_ = "1";
    SettingsOptions settings_;
    std::string version_ = "v1.7";
    sim::Faults faults_;
    std::string delay_, split_gap_, noise_, lose_after_;
};

}  // namespace

// Returns a fresh, unregistered simulate command.
std::unique_ptr<Command> MakeSimulateCommand() {
    return std::make_unique<SimulateCommand>();
}

}  // namespace tovra::cli
