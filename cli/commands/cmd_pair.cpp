#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <system_error>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/commands/command_options.h"
#include "cli/commands/json_output.h"
#include "cli/commands/ledger_options.h"
#include "cli/commands/pair_report.h"
#include "cli/commands/region_option.h"
#include "cli/commands/write_report.h"
#include "cli/framework/cli.h"
#include "cli/framework/command.h"
#include "cli/framework/text_table.h"
#include "cli/framework/usage_error.h"
#include "fleet/recorded_write.h"
#include "serial/port_identity.h"
#include "settings/field_table.h"
#include "settings/pair_check.h"
#include "settings/settings_fields.h"
#include "settings/values.h"
#include "sources/settings_source.h"

namespace tovra::cli {

namespace {

// diff's codes: compatible, not compatible, trouble.
constexpr int kPairCompatible = 0;
constexpr int kPairIncompatible = 1;
constexpr int kPairTrouble = 2;

class PairCommand : public Command {
  public:
    CLI::App* Register(CLI::App& app) override {
        CLI::App* sub = app.add_subcommand(
            "pair",
            "Tell whether modules can hear each other: the same frequency, spreading factor, "
            "bandwidth and net id; with --fix, make the other ports match the first");
        sub->add_option("SOURCE", sources_,
                        "Port, profile file, or ledger record LEDGER#N[:before] (#N of --ledger); "
                        "two or more")
            ->type_name("SOURCE")
            ->expected(0, 255);
        sub->add_option("--port", port_sources_,
                        "A port, as link-test takes them; repeat (instead of SOURCE arguments)")
            ->type_name("PORT")
            ->take_all();
        line_.AddLine(*sub);
        sub->add_flag("--fix", fix_,
                      "Ports only: write the first port's frequency, spreading factor, "
                      "bandwidth and net id into the others, keeping their own node id, power, "
                      "mode and UART; the first port is never written");
        sub->add_flag("--dry-run", dry_run_,
                      "With --fix: read the modules and show the changes and frames; write "
                      "nothing");
        ledger_.Add(*sub, true);
        region_.Add(*sub);
        return sub;
    }

    int Run(RunContext& ctx) override {
        if (!sources_.empty() && !port_sources_.empty()) {
            throw UsageError(
                "pair: give the modules either as arguments or each with --port, not both");
        }
        if (sources_.empty()) {
            sources_ = port_sources_;
        }
        if (sources_.size() < 2) {
            throw UsageError("pair: needs two or more sources to compare (got " +
                             std::to_string(sources_.size()) +
                             "), as arguments (pair PORT PORT) or each with --port");
        }
        line_.ports = {sources_.front()};
        const CheckedPortOptions line = Check(line_);
        if (dry_run_ && !fix_) {
            throw UsageError("--dry-run: goes with --fix");
        }
        if (fix_) {
            for (const std::string& source : sources_) {
                if (KindOfSource(source, ledger_.Choice()) != SourceKind::Port) {
                    throw UsageError("--fix: writes ports only; " + source +
                                     " is a file, not a port");
                }
            }
        }
        const radio::Region* region = region_.Resolve();  // before any port is opened
        std::unique_ptr<LedgerStore> ledger;
        if (fix_ && !dry_run_) {
            ledger = ledger_.OpenForWriting();  // before any port is opened
        }

        // Records and profiles are read, and every name checked, before any port is opened:
        // a bad one further along leaves every module untouched.
        std::vector<PairSource> read(sources_.size());
        const SourceReading reading{{line.line, line.timeout, line.trace}, ctx.console, ctx.stop};
        const WarningSink warn = [&ctx](const std::string& w) { ctx.console.Error(Printable(w)); };
        for (std::size_t i = 0; i < sources_.size(); ++i) {
            read[i].name = sources_[i];
            read[i].port = KindOfSource(sources_[i], ledger_.Choice()) == SourceKind::Port;
            if (read[i].port) {
                RefuseNoPort(sources_[i]);
            } else {
                read[i].recorded = LoadSettingsSource(sources_[i], reading, ledger_.Choice(), warn);
            }
        }
        try {
            for (PairSource& source : read) {
                if (source.port) {
                    source.recorded = ReadPortSettings(source.name, reading);
                }
            }
        } catch (const SourceTrouble& e) {
            if (line.json) {
                ctx.console.Out(JsonFailure(e.what()));
            }
            ctx.console.Error(e.what());
            ctx.console.Err(e.Hint());
            return kPairTrouble;
        }
        const PairVerdict verdict = CheckPair(Sides(read));
        region_lines_ = RegionLines(region, read);
        if (!fix_) {
            if (line.json) {
                ctx.console.Out(JsonDocument(WithRegion(PairJson(read, verdict))));
            } else {
                ctx.console.Out(PairText(read, verdict));
            }
            for (const std::string& w : PairWarnings(read, verdict)) {
                if (!line.json) {
                    ctx.console.Error("warning: " + w);
                }
            }
            PrintWarnings(ctx.console, region_lines_);
            return verdict.Compatible() ? kPairCompatible : kPairIncompatible;
        }
        PrintWarnings(ctx.console, region_lines_);
        return Fix(ctx, line, reading, ledger.get(), read, verdict);
    }

    std::string JsonFailure(const std::string& error) const override {
        return JsonDocument(PairFailureJson(error));
    }

  private:
    // A name with '#' that is no record (what comes before it is no ledger) and no path
    // either is a mistyped record far more often than a port: refused before any port.
    static void RefuseNoPort(const std::string& source) {
        const std::size_t hash = source.rfind('#');
        if (hash == std::string::npos || source.find("://") != std::string::npos) {
            return;
        }
        std::error_code ec;
        if (std::filesystem::exists(source, ec)) {
            return;
        }
        throw UsageError(Printable(source) + ": neither a ledger record (" +
                         Printable(source.substr(0, hash)) +
                         " is no ledger file; a record is LEDGER#N) nor a port");
    }

    // The region's warnings about each source, as it was read.
    static std::vector<std::string> RegionLines(const radio::Region* region,
                                                const std::vector<PairSource>& read) {
        RegionWarnings warnings(region, read.size());
        for (const PairSource& s : read) {
            warnings.Check(s.name, s.recorded);
        }
        return warnings.Lines();
    }

    nlohmann::ordered_json WithRegion(nlohmann::ordered_json j) const {
        for (const std::string& w : region_lines_) {
            j["warnings"].push_back(w);
        }
        return j;
    }

    static std::vector<PairSide> Sides(const std::vector<PairSource>& sources) {
        std::vector<PairSide> sides;
        for (const PairSource& s : sources) {
            sides.push_back({s.recorded.settings, s.recorded.fields});
        }
        return sides;
    }

    // Writes the first port's link fields into every other port that differs in one.
    // What it says afterwards is judged from what the modules were read back holding: a
    // port whose write went out without a read back is read again.
    int Fix(RunContext& ctx, const CheckedPortOptions& line, const SourceReading& reading,
            LedgerStore* ledger, std::vector<PairSource> read, const PairVerdict& before) {
        if (!line.json) {
            ctx.console.Out(PairText(read, before));
        }
        WritePlan plan;
        plan.port = {line.line, line.timeout, line.trace};
        plan.change =
            ChangeToWrite(read.front().recorded.settings, LinkFields(), read.front().name);
        plan.dry_run = dry_run_;
        const std::vector<PortInfo> listed = ledger ? ListPorts() : std::vector<PortInfo>{};
        std::vector<PortResult> results;
        std::vector<std::size_t> unread;  // written, not read back
        bool all_ok = true;
        for (std::size_t i = 1; i < read.size(); ++i) {
            const PairVerdict two =
                CheckPair({{read[0].recorded.settings, read[0].recorded.fields},
                           {read[i].recorded.settings, read[i].recorded.fields}});
            if (two.Compatible()) {
                if (!line.json) {
                    ctx.console.Out(read[i].name + " already matches " + read[0].name +
                                    "; not written.\n");
                }
                continue;
            }
            if (ctx.stop.Requested()) {
                break;
            }
            PortResult result;
            result.port = read[i].name;
            const RecordedAs as{ToolName(), "pair",
                                ledger ? StableIdOfPort(result.port, listed) : ""};
            std::string ledger_error;
            if (!WriteRecorded(plan, CommandHooks(ctx, false, line.json), result, ledger, as,
                               ledger_error)) {
                ctx.console.Error(Printable(result.port) +
                                  ": not recorded in the ledger: " + ledger_error);
                all_ok = false;
            }
            if (!line.json) {
                ctx.console.Out(SinglePortText(result, plan));
            }
            if (!result.Ok()) {
                ctx.console.Error(result.port + ": " + result.error);
                all_ok = false;
            }
            if (result.state == PortState::DryRun) {
                read[i].recorded.settings = result.target;  // what it would hold
            } else if (result.have_after) {
                read[i].recorded.settings = result.after;  // what it was read back holding
            } else if (result.write_sent) {
                unread.push_back(i);
            }
            results.push_back(result);
        }
        std::vector<std::string> unknown;
        for (const std::size_t i : unread) {
            try {
                if (ctx.stop.Requested()) {
                    throw SourceTrouble("stopped");
                }
                read[i].recorded = ReadPortSettings(read[i].name, reading);
            } catch (const SourceTrouble& e) {
                // What it held before is no longer known: never shown or judged as now.
                read[i].unread = std::string("written, but could not be read back: ") + e.what();
                unknown.push_back(read[i].name + " (" + e.what() + ")");
            }
        }
        std::string names;
        for (const std::string& u : unknown) {
            names += (names.empty() ? "" : ", ") + u;
        }
        // Judged from the ports read back (and those not written); a port not read back
        // leaves the answer open.
        std::vector<PairSource> known;
        std::copy_if(read.begin(), read.end(), std::back_inserter(known),
                     [](const PairSource& s) { return s.unread.empty(); });
        const PairVerdict after = CheckPair(Sides(known));
        if (line.json) {
            nlohmann::ordered_json j = WithRegion(PairJson(known, after));
            j["sources"] = SourcesJson(read);
            if (!unknown.empty()) {
                j["compatible"] = false;
                if (known.size() < 2) {
                    j["warnings"] = nlohmann::ordered_json::array();  // nothing was compared
                    j = WithRegion(j);
                }
                j["error"] =
                    "Not known whether these modules can hear each other: written but "
                    "not read back: " +
                    names + ".";
            }
            nlohmann::ordered_json fixes = nlohmann::ordered_json::array();
            for (const PortResult& r : results) {
                fixes.push_back(ResultJson(r, dry_run_));
            }
            j["fixes"] = fixes;
            ctx.console.Out(JsonDocument(j));
        } else if (!unknown.empty()) {
            ctx.console.Out("Now: not known; written but not read back: " + Printable(names) +
                            ".\n");
        } else {
            ctx.console.Out((dry_run_ ? "After the writes: " : "Now: ") + Sentence(known, after) +
                            "\n");
        }
        return all_ok && unknown.empty() && after.Compatible() ? kPairCompatible
                                                               : kPairIncompatible;
    }

    std::vector<std::string> sources_;
    std::vector<std::string> port_sources_;
    PortOptions line_;
    LedgerOptions ledger_;
    RegionOption region_;
    std::vector<std::string> region_lines_;
    bool fix_ = false;
    bool dry_run_ = false;
};

}  // namespace

std::unique_ptr<Command> MakePairCommand() {
    return std::make_unique<PairCommand>();
}

}  // namespace tovra::cli
