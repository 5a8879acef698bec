#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "audit/site_audit.h"

namespace tovra::cli {

// A site's audit as audit prints it: one line per module (port, group, node id, and as
// planned / unknown / unreadable, or each field that drifted with its value and the
// plan's), the node ids of the plan no module audited has, and a summary.
std::string AuditText(const std::string& plan, const std::vector<audit::PlannedGroup>& groups,
                      const std::vector<audit::ModuleAudit>& modules);

// What keeps the audit from being whole: "1 of 3 modules could not be read, so the audit is
// not whole: PORT: no reply within 3 s"; "" when every module was read.
std::string AuditTrouble(const std::vector<audit::ModuleAudit>& modules);

// plan, region, modules (port, group, node_id, result, drift, settings, error), groups
// (name, node_ids, node_ids_not_seen), the count of each result, and error: AuditTrouble or
// null.
nlohmann::ordered_json AuditJson(const std::string& plan, const std::string& region,
                                 const std::vector<audit::PlannedGroup>& groups,
                                 const std::vector<audit::ModuleAudit>& modules);
nlohmann::ordered_json AuditFailureJson(const std::string& error, const std::string& plan);

// audit's exit codes: every module as planned; one drifted or unknown; trouble (a port
// that could not be read, a plan file that could not be used).
constexpr int kAuditAsPlanned = 0;
constexpr int kAuditDrift = 1;
constexpr int kAuditTrouble = 2;
int AuditExitCode(const std::vector<audit::ModuleAudit>& modules);

}  // namespace tovra::cli
