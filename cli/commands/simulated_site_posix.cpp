#include "cli/commands/simulated_site_posix.h"

#include "cli/commands/site_plan_file.h"

namespace tovra::cli {

bool StartSimulatedSite(const site::Plan& plan, const ModuleSettings& initial,
                        const sim::Faults& faults, const std::string& air_folder,
                        const std::string& link_directory,
                        std::vector<std::unique_ptr<sim::SimulatedModule>>& modules,
                        const std::function<void(const sim::SimulatedModule&)>& started,
                        std::string& error) {
    for (const site::PlannedGroup& g : plan.groups) {
        for (std::size_t i = 0; i < g.node_ids.size(); ++i) {
            sim::Faults own = faults;
            own.air_seed = faults.air_seed + static_cast<unsigned>(modules.size());
            modules.push_back(std::make_unique<sim::SimulatedModule>(
                site::SettingsForModule(g, i, initial), own));
            sim::SimulatedModule& module = *modules.back();
            module.SetAir(air_folder);
            if (!module.Start(link_directory.empty()
                                  ? std::string()
                                  : link_directory + "/" + SiteLinkName(g.name, i))) {
                error = module.LastError();
                return false;
            }
            if (started) {
                started(module);
            }
        }
    }
    return true;
}

}  // namespace tovra::cli
