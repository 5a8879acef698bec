#include "cli/commands/provision_report.h"

#include <algorithm>
#include <vector>

#include "cli/commands/json_output.h"
#include "fleet/port_writer.h"
#include "settings/byte_text.h"
#include "settings/json_text.h"

namespace tovra::cli {

std::string ProvisionedLine(const ProvisionedModule& done, bool json) {
    const PortResult& r = done.result;
    if (json) {
        nlohmann::ordered_json j{
            {"event", "module"}, {"port", done.port}, {"stable_id", done.stable_id}};
        j["node_id"] = done.node_id ? nlohmann::ordered_json(*done.node_id) : nullptr;
        j["ok"] = !done.elsewhere && r.Ok();
        j["result"] = done.elsewhere ? "elsewhere" : OutcomeOf(r).result;
        j["error"] = done.elsewhere || r.Ok() ? nlohmann::ordered_json(nullptr)
                                              : nlohmann::ordered_json(r.error);
        j["seen_before"] = done.seen_before;
        j["held_by"] = OrNull(done.held_by);
        j["held_since"] = OrNull(done.held_since);
        return JsonText(j) + "\n";
    }
    std::string outcome = !done.held_by.empty() ? "left alone: being written by station " +
                                                      done.held_by + " since " + done.held_since
                          : done.elsewhere                    ? "left to another station"
                          : r.state == PortState::Verified    ? "ok"
                          : r.state == PortState::Written     ? "sent, not verified"
                          : r.state == PortState::Interrupted ? r.error
                                                              : "failed: " + r.error;
    if (done.seen_before && !done.elsewhere) {
        outcome += " (seen before)";
    }
    const std::string node = done.node_id ? std::to_string(*done.node_id) : "-";
    return Printable(done.port) + "  " + Printable(done.stable_id) + "  node id " + node + "  " +
           outcome + "\n";
}

std::string StationSummary(StationTally tally, bool json) {
    std::vector<std::uint16_t>& given = tally.given;
    std::sort(given.begin(), given.end());
    std::sort(tally.unverified.begin(), tally.unverified.end());
    if (json) {
        return JsonText(nlohmann::ordered_json{{"event", "stopped"},
                                               {"ok", tally.ok},
                                               {"failed", tally.failed},
                                               {"interrupted", tally.interrupted},
                                               {"elsewhere", tally.elsewhere},
                                               {"node_ids", given},
                                               {"node_ids_not_verified", tally.unverified},
                                               {"error", nullptr}}) +
               "\n";
    }
    auto list = [](const std::vector<std::uint16_t>& numbers) {
        std::string text;
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            text += (i == 0 ? "" : ", ") + std::to_string(numbers[i]);
        }
        return text;
    };
    const std::string ids = list(given);
    return "Stopped. " + std::to_string(tally.ok) + " ok, " + std::to_string(tally.failed) +
           " failed" +
           (tally.interrupted > 0 ? ", " + std::to_string(tally.interrupted) + " interrupted"
                                  : "") +
           (tally.elsewhere > 0 ? ", " + std::to_string(tally.elsewhere) + " left to other stations"
                                : "") +
           ". Node ids given: " + (ids.empty() ? "none" : ids) +
           (tally.unverified.empty() ? ""
                                     : "; sent but not verified (the module may hold it): " +
                                           list(tally.unverified)) +
           ".\n";
}

}  // namespace tovra::cli
