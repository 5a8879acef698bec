#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/commands/json_output.h"
#include "cli/commands/region_option.h"
#include "cli/framework/cli.h"
#include "cli/framework/command.h"
#include "cli/framework/help_format.h"
#include "cli/framework/text_table.h"
#include "cli/framework/usage_error.h"
#include "protocol/units.h"
#include "radio/number_text.h"
#include "settings/field_table.h"
#include "settings/json_text.h"
#include "site/site_plan.h"
#include "site/site_schema.h"

namespace tovra::cli {

namespace {

using Json = nlohmann::ordered_json;

// The width the table's notes keep to, as a terminal's.
constexpr std::size_t kPlanNoteWidth = 80;

// The keys of --json: a plan, or on failure the group and rule that stopped it.
const JsonShape& PlanShape() {
    static const JsonShape shape({"region", "groups", "warnings", "infeasible"});
    return shape;
}

double RoundedTo(double x, double step) {
    return std::round(x / step) * step;
}

// "1-3, 10, 12-14": the node ids as runs.
std::string IdsText(std::vector<std::uint16_t> ids) {
    std::sort(ids.begin(), ids.end());
    std::string text;
    for (std::size_t i = 0; i < ids.size();) {
        std::size_t j = i;
        while (j + 1 < ids.size() && ids[j + 1] == ids[j] + 1) {
            ++j;
        }
        text += (text.empty() ? "" : ", ") + std::to_string(ids[i]);
        if (j > i) {
            text += (j == i + 1 ? ", " : "-") + std::to_string(ids[j]);
        }
        i = j + 1;
    }
    return text;
}

// The profile's fields, as read --json gives them: those the plan sets for the group.
const std::vector<Field>& GroupFields() {
    static const std::vector<Field> fields{Field::Frequency, Field::SpreadingFactor,
                                           Field::Bandwidth, Field::NetId};
    return fields;
}

Json ProfileJson(const site::PlannedGroup& g) {
    ModuleSettings s;
    ApplyChange(g.change, s);
    Json j = Json::object();
    for (Field f : GroupFields()) {
        j[std::string(RowOf(f).key)] = RowOf(f).json(s);
    }
    return j;
}

Json GroupJson(const site::PlannedGroup& g) {
    const Json settings = ProfileJson(g);
    Json ids = Json::array();
    for (std::uint16_t id : g.node_ids) {
        ids.push_back(id);
    }
    auto opt = [](const std::optional<double>& v, double step) {
        return v ? Json(RoundedTo(*v, step)) : Json(nullptr);
    };
    return Json{{"name", g.name},
                {"frequency_mhz", settings["frequency_mhz"]},
                {"spreading_factor", g.chips},
                {"bandwidth", settings["bandwidth"]},
                {"net_id", g.net_id},
                {"node_ids", ids},
                {"time_on_air_ms", RoundedTo(g.time_on_air_ms, 0.001)},
                {"duty_cycle_used_percent", RoundedTo(g.duty_cycle_used_percent, 0.0001)},
                {"duty_cycle_limit_percent", opt(g.duty_cycle_limit_percent, 0.1)},
                {"link_margin_db", opt(g.link_margin_db, 0.1)},
                {"offered_load", RoundedTo(g.offered_load, 1e-6)},
                {"collision_probability", RoundedTo(g.collision_probability, 1e-6)}};
}

Json InfeasibleJson(const site::Infeasible& why) {
    return Json{{"group", why.group}, {"rule", site::RuleName(why.rule)}, {"detail", why.detail}};
}

std::string InfeasibleText(const site::Infeasible& why) {
    return "group " + why.group + " cannot be planned: " + std::string(site::RuleName(why.rule)) +
           ": " + why.detail;
}

std::string PercentText(double percent) {
    if (percent > 0.0 && percent < 0.001) {
        return "< 0.001 %";
    }
    return radio::Fixed(percent, percent < 0.1 ? 3 : 2, 0) + " %";
}

std::string PlanTable(const site::Site& site, const site::Plan& plan) {
    std::size_t modules = 0;
    for (const site::PlannedGroup& g : plan.groups) {
        modules += g.node_ids.size();
    }
    std::string text = plan.region + ": " + std::to_string(plan.groups.size()) +
                       (plan.groups.size() == 1 ? " group, " : " groups, ") +
                       std::to_string(modules) + (modules == 1 ? " module" : " modules") + ", " +
                       radio::DbText(site.tx_power_dbm, "dBm") + ", margin " +
                       radio::DbText(site.margin_db, "dB") + ".\n\n";
    std::vector<std::vector<std::string>> rows{{"GROUP", "FREQUENCY", "SF", "BW", "NET ID",
                                                "NODE IDS", "ON AIR", "DUTY CYCLE", "COLLISIONS"}};
    for (const site::PlannedGroup& g : plan.groups) {
        const std::string limit =
            g.duty_cycle_limit_percent
                ? " of " + radio::Fixed(*g.duty_cycle_limit_percent, 1, 0) + " %"
                : "";
        rows.push_back({g.name, radio::MhzText(g.frequency_mhz) + " MHz",
                        std::to_string(g.chips) + " (SF" + std::to_string(g.factor) + ")",
                        std::string(kBandwidthNames[g.bandwidth - kFirstBandwidth]),
                        std::to_string(g.net_id), IdsText(g.node_ids),
                        radio::MsText(g.time_on_air_ms),
                        PercentText(g.duty_cycle_used_percent) + limit,
                        PercentText(g.collision_probability * 100.0)});
    }
    text += TextTable(rows, {4, 6});
    text += "\n" +
            Wrap(
                "ON AIR: one message. DUTY CYCLE: one module's share of the hour on the "
                "air, of what the band allows. COLLISIONS: the chance that a message "
                "meets another on its channel and spreading factor (pure ALOHA, "
                "1 - exp(-2G)).",
                kPlanNoteWidth, 0, 0) +
            "\n";
    return text;
}

class PlanCommand : public Command {
  public:
    CLI::App* Register(CLI::App& app) override {
        CLI::App* sub = app.add_subcommand(
            "plan",
            "Plan a site from its YAML file: a channel, spreading factor, bandwidth and net id "
            "for each group, a node id for each module, within the region's rules");
        sub->add_option("site", site_path_, "The site file (YAML); - reads standard input")
            ->type_name("SITE.yaml");
        sub->add_flag("--json", json_, "Print JSON");
        sub->add_option("--profiles", profiles_dir_,
                        "Write one profile per group into this directory (GROUP.json), for "
                        "write --profile and provision --profile")
            ->type_name("DIR");
        sub->add_flag("--schema", schema_, "Print the JSON Schema of the site file and exit");
        return sub;
    }

    std::string JsonFailure(const std::string& error) const override {
        return JsonDocument(PlanShape().Failure(error));
    }

    int Run(RunContext& ctx) override {
        if (schema_) {
            ctx.console.Out(std::string(site::SiteFileSchema()));
            return kExitOk;
        }
        if (site_path_.empty()) {
            throw UsageError("plan: needs the site file: tovra-rf plan SITE.yaml (or --schema)");
        }
        site::Site site;
        try {
            if (site_path_ == "-") {
                const std::string text((std::istreambuf_iterator<char>(ctx.in)),
                                       std::istreambuf_iterator<char>());
                try {
                    site = site::ParseSite(text);
                } catch (const site::SiteError& e) {
                    throw site::SiteError("<stdin>", e.place, e.message);
                }
            } else {
                site = site::LoadSite(site_path_);
            }
        } catch (const site::SiteError& e) {
            throw UsageError(e.what());
        }
        const site::Plan plan = site::PlanSite(site);
        if (!plan.Feasible()) {
            const std::string error = InfeasibleText(*plan.infeasible);
            if (json_) {
                ctx.console.Out(JsonDocument(PlanShape().Failure(
                    error, Json{{"region", plan.region},
                                {"infeasible", InfeasibleJson(*plan.infeasible)}})));
            }
            ctx.console.Error(error);
            return kExitDevice;
        }
        if (!profiles_dir_.empty()) {
            WriteProfiles(plan);
        }
        if (json_) {
            Json groups = Json::array();
            for (const site::PlannedGroup& g : plan.groups) {
                groups.push_back(GroupJson(g));
            }
            ctx.console.Out(JsonDocument(PlanShape().Success(
                Json{{"region", plan.region}, {"groups", groups}, {"warnings", plan.warnings}})));
        } else {
            ctx.console.Out(PlanTable(site, plan));
        }
        PrintWarnings(ctx.console, plan.warnings);
        if (!profiles_dir_.empty() && !json_) {
            ctx.console.Err("Wrote " + std::to_string(plan.groups.size()) + " profiles to " +
                            profiles_dir_ + "\n");
        }
        return kExitOk;
    }

  private:
    void WriteProfiles(const site::Plan& plan) const {
        std::error_code ec;
        std::filesystem::create_directories(profiles_dir_, ec);
        if (ec) {
            throw UsageError("--profiles: " + profiles_dir_ + ": " + ec.message());
        }
        for (const site::PlannedGroup& g : plan.groups) {
            const std::filesystem::path path =
                std::filesystem::path(profiles_dir_) / (g.name + ".json");
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << JsonText(ProfileJson(g), 2) << "\n";
            if (!out.flush()) {
                throw UsageError("--profiles: " + path.string() + ": cannot be written");
            }
        }
    }

    std::string site_path_;
    std::string profiles_dir_;
    bool json_ = false;
    bool schema_ = false;
};

}  // namespace

std::unique_ptr<Command> MakePlanCommand() {
    return std::make_unique<PlanCommand>();
}

}  // namespace tovra::cli
