#include "cli/commands/write_report.h"

#include <algorithm>

#include "cli/commands/settings_view.h"
#include "settings/byte_text.h"
#include "settings/settings_fields.h"

namespace tovra::cli {

std::string SinglePortText(const PortResult& r, const WritePlan& plan) {
    std::string text;
    if (r.have_settings) {
        if (plan.dry_run) {
            text += "Dry run on " + Printable(r.port) + ", nothing written:\n" +
                    ChangeTable(r.before, r.target, true) + "Frame: " + r.frame + "\n";
            return text;
        }
        const std::string changes = ChangeTable(r.before, r.target, false);
        if (!r.write_sent) {
            // Stopped before writing: the table shows what was planned, not what happened.
            text += changes.empty()
                        ? ""
                        : "Planned for " + Printable(r.port) + ", not written:\n" + changes;
        } else {
            text += changes.empty() ? "No field changes on " + Printable(r.port) +
                                          "; the same settings are written again.\n"
                                    : "Changes on " + Printable(r.port) + ":\n" + changes;
        }
    }
    if (r.Ok()) {
        text += r.state == PortState::Verified ? "Written; read back and verified.\n"
                : r.state == PortState::Written
                    ? "Written (not verified" + (r.detail.empty() ? "" : ": " + r.detail) + ").\n"
                    : "";
    }
    return text;
}

std::string SummaryTable(const std::vector<PortResult>& results, bool dry_run) {
    std::size_t width = 4;
    for (const PortResult& r : results) {
        width = std::max(width, Printable(r.port).size());
    }
    auto pad = [](std::string s, std::size_t w) {
        s.resize(std::max(w, s.size()), ' ');
        return s;
    };
    std::string text = pad("PORT", width + 2) + pad("NODE ID", 9) + "RESULT\n";
    for (const PortResult& r : results) {
        const std::string node = r.have_settings ? FieldText(Field::NodeId, r.target)
                                 : r.node_id     ? std::to_string(*r.node_id)
                                                 : "-";
        const std::string outcome = r.state == PortState::Interrupted ? r.error
                                    : !r.Ok()                         ? "failed: " + r.error
                                    : dry_run                         ? "dry run"
                                    : r.state == PortState::Written   ? "sent, not verified"
                                                                      : "ok";
        text += pad(Printable(r.port), width + 2) + pad(node, 9) + outcome + "\n";
    }
    return text;
}

nlohmann::ordered_json ResultJson(const PortResult& r, bool dry_run) {
    nlohmann::ordered_json j{{"port", r.port},
                             {"ok", r.Ok()},
                             {"state", StateKey(r.state)},
                             {"write_sent", r.write_sent},
                             {"dry_run", dry_run}};
    j["error"] = r.Ok() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(r.error);
    j["changes"] = nullptr;
    j["frame"] = nullptr;
    if (r.have_settings) {
        j["changes"] = ChangesJson(DifferentFields(r.before, r.target), r.before, r.target);
        j["frame"] = r.frame;
    }
    nlohmann::ordered_json mismatched = nlohmann::ordered_json::array();
    for (const Field f : r.mismatched) {
        mismatched.push_back(std::string(FieldKey(f)));
    }
    j["mismatched"] = mismatched;
    return j;
}

bool Finished(const PortResult& r) {
    return r.Ok() || r.state == PortState::Failed || r.state == PortState::Interrupted;
}

WriteHooks CommandHooks(RunContext& ctx, bool progress, bool json, ProgressBoard* board) {
    WriteHooks hooks{ctx.console, ctx.stop, ctx.before_verify};
    if (board != nullptr && board->Live()) {
        hooks.progress = [board](const PortResult& r, const std::string& step) {
            Finished(r) ? board->Done(Printable(r.port), r.Ok())
                        : board->Step(Printable(r.port), step);
        };
    } else if (progress) {
        Console& console = ctx.console;
        hooks.progress = [&console, json](const PortResult& r, const std::string& step) {
            const std::string line = Printable(r.port) + ": " + step + "\n";
            if (json) {
                console.Err(line);
            } else {
                console.Out(line);
            }
        };
    }
    return hooks;
}

}  // namespace tovra::cli
