#include "cli/commands/site_options.h"

#include "cli/framework/usage_error.h"

namespace tovra::cli {

site::Plan PlanSiteFile(const std::string& path) {
    try {
        return site::PlanSite(site::LoadSite(path));
    } catch (const site::SiteError& e) {
        throw UsageError(e.what());
    }
}

std::string InfeasibleText(const site::Plan& plan) {
    if (plan.Feasible()) {
        return {};
    }
    const site::Infeasible& why = *plan.infeasible;
    return "the site cannot be planned: group " + why.group + ": " +
           std::string(site::RuleName(why.rule)) + ": " + why.detail;
}

std::string SiteLinkName(const std::string& group, std::size_t index) {
    return group + "-" + std::to_string(index + 1);
}

}  // namespace tovra::cli
