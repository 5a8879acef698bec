#include "cli/commands/site_plan_file.h"

#include "cli/framework/usage_error.h"
#include "settings/byte_text.h"

namespace tovra::cli {

site::Plan PlanOfFile(const std::string& path) {
    site::Plan plan;
    try {
        plan = site::PlanSite(site::LoadSite(path));
    } catch (const site::SiteError& e) {
        throw UsageError("--plan: " + std::string(e.what()));
    }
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

}  // namespace tovra::cli
