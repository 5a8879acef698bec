#include "cli/commands/site_plan_file.h"

#include "cli/framework/usage_error.h"
#include "settings/byte_text.h"

namespace tovra::cli {

namespace {

site::Plan Planned(const std::string& path, const std::string& prefix) {
    try {
        return site::PlanSite(site::LoadSite(path));
    } catch (const site::SiteError& e) {
        throw UsageError(prefix + e.what());
    }
}

}  // namespace

site::Plan PlanSiteFile(const std::string& path) {
    return Planned(path, "");
}

std::string InfeasibleText(const site::Plan& plan) {
    if (plan.Feasible()) {
        return {};
    }
    const site::Infeasible& why = *plan.infeasible;
    return "the site cannot be planned: group " + why.group + ": " +
           std::string(site::RuleName(why.rule)) + ": " + why.detail;
}

site::Plan PlanOfFile(const std::string& path) {
    site::Plan plan = Planned(path, "--plan: ");
    if (!plan.Feasible()) {
        const site::Infeasible& why = *plan.infeasible;
        throw UsageError("--plan: " + Printable(path) + " cannot be planned: group " +
                         Printable(why.group) + ": " + std::string(site::RuleName(why.rule)) +
                         ": " + why.detail + " (tovra-rf plan " + Printable(path) + " says more)");
    }
    return plan;
}

const site::PlannedGroup& GroupNamed(const site::Plan& plan, const std::string& name) {
    std::string names;
    for (const site::PlannedGroup& g : plan.groups) {
        if (g.name == name) {
            return g;
        }
        names += (names.empty() ? "" : ", ") + Printable(g.name);
    }
    throw UsageError((name.empty()
                          ? std::string("--plan: needs --group, the group whose modules to write")
                          : "--group: the plan has no group \"" + Printable(name) + "\"") +
                     "; its groups: " + names);
}

std::string SiteLinkName(const std::string& group, std::size_t index) {
    return group + "-" + std::to_string(index + 1);
}

}  // namespace tovra::cli
