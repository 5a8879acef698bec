#pragma once

#include <cstddef>
#include <string>

#include "site/site_plan.h"

namespace tovra::cli {

// The plan of a site file. A file that cannot be read or holds errors throws UsageError
// naming the file and line; a site that cannot be planned is returned as such.
site::Plan PlanSiteFile(const std::string& path);
// "the site cannot be planned: group gates: duty cycle: ..." for an infeasible plan.
std::string InfeasibleText(const site::Plan& plan);

// The plan of a site file, for the commands that act on a site's modules by it (--plan):
// the same, and a site that cannot be planned throws UsageError too, naming the group and
// the rule.
site::Plan PlanOfFile(const std::string& path);

// The group of the plan by its name. Throws UsageError listing the groups for none, or a
// name that is none of them.
const site::PlannedGroup& GroupNamed(const site::Plan& plan, const std::string& name);

// The name of the port link of a group's index-th module (from 0): "pumps-1", "pumps-2", ...
std::string SiteLinkName(const std::string& group, std::size_t index);

}  // namespace tovra::cli
