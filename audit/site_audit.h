#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/module_settings.h"
#include "protocol/settings_field.h"
#include "site/site_plan.h"
#include "sources/settings_source.h"

namespace tovra::audit {

using site::PlannedGroup;

enum class Standing {
    AsPlanned,   // in a group, every field the plan sets as planned
    Drifted,     // in a group, some field not as planned
    Unknown,     // in no group: neither its link settings nor its node id are the plan's
    Unreadable,  // the port would not open or answer
};

// One field of a module that is not as planned, as tables and JSON give it.
struct FieldDrift {
    Field field;
    std::string found;    // "868.30 MHz"
    std::string planned;  // "868.10 MHz"; for a node id, "one of 10, 11, 12"
    nlohmann::ordered_json found_json;
    nlohmann::ordered_json planned_json;  // for a node id, the group's list
};

struct ModuleAudit {
    std::string port;
    Standing standing = Standing::Unreadable;
    std::optional<std::size_t> group;        // index into the groups audited against
    std::optional<ModuleSettings> settings;  // as read
    std::vector<FieldDrift> drift;           // in the field table's order
    std::string error;                       // Unreadable: why
};

// Which group a module with these settings belongs to and how it drifted. A module is in
// the group whose link settings it has (those decide whom it hears), else in the group
// whose node id it has (node ids are unique on a site), else in none.
ModuleAudit JudgeModule(const std::vector<PlannedGroup>& groups, const std::string& port,
                        const ModuleSettings& read);

// Modules judged one by one, then together: two modules of a group with one node id have
// drifted, both (each module of a group has a node id of its own).
void JudgeTogether(const std::vector<PlannedGroup>& groups, std::vector<ModuleAudit>& modules);

// Reads every port (at once, a thread each) and judges them, in the order given. Only
// reads: nothing is written to a module.
std::vector<ModuleAudit> AuditPorts(const std::vector<PlannedGroup>& groups,
                                    const std::vector<std::string>& ports,
                                    const SourceReading& reading);

// "as planned", "drifted", "unknown", "unreadable"; in JSON the same with '_'.
std::string StandingText(Standing s);
std::string StandingKey(Standing s);

}  // namespace tovra::audit
