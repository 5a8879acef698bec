#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/module_settings.h"
#include "sim/simulated_module.h"
#include "site/site_plan.h"

namespace tovra::cli {

// The most modules one process runs for a site.
inline constexpr std::size_t kMostSiteModules = 256;

// Starts every module of a planned site on the air in air_folder: each with its group's
// settings and node id over `initial`, on the link SiteLinkName(group, index) in
// link_directory (none when it is empty), each with its own air seed counted up from faults.air_seed. started is
// called after each. False at the first that cannot start, with the reason in error; those
// started stay in modules for the caller to stop.
bool StartSimulatedSite(const site::Plan& plan, const ModuleSettings& initial,
                        const sim::Faults& faults, const std::string& air_folder,
                        const std::string& link_directory,
                        std::vector<std::unique_ptr<sim::SimulatedModule>>& modules,
                        const std::function<void(const sim::SimulatedModule&)>& started,
                        std::string& error);

}  // namespace tovra::cli
