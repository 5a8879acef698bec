#pragma once

#include <string>

#include "site/site_plan.h"

namespace tovra::cli {

// The plan of a site file, for the commands that act on a site's modules by it. Throws
// UsageError for a file that cannot be read or has errors (naming the line), and for a site
// that cannot be planned (naming the group and the rule).
site::Plan PlanOfFile(const std::string& path);

// The group of the plan by its name. Throws UsageError listing the groups for none, or a
// name that is none of them.
const site::PlannedGroup& GroupNamed(const site::Plan& plan, const std::string& name);

}  // namespace tovra::cli
