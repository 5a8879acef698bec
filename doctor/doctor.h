#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "doctor/finding.h"
#include "doctor/node_info.h"
#include "doctor/processes.h"
#include "doctor/system_roots.h"
#include "doctor/user_identity.h"
#include "serial/port_list.h"

namespace tovra::doctor {

struct DoctorInputs {
    SystemRoots roots;
    UserIdentity user;
    // stat and ACL of a path; tests hand in owners and modes of their own.
    std::function<std::optional<NodeInfo>(const std::string& path)> inspect = InspectNode;
    std::string only_port;  // empty: every listed port
};

struct PortReport {
    PortInfo port;
    std::string mode;  // "crw-rw----"; empty when the node could not be read
    std::string owner;
    std::string group;
    std::vector<ProcessInfo> holders;
};

struct DoctorReport {
    std::string user;
    unsigned uid = 0;
    std::vector<std::string> login_groups;
    std::vector<PortReport> ports;
    std::vector<Finding> findings;  // port findings in port order, then the system's

    int ProblemCount() const;
};

// Looks at the ports, the user's access to them and the programs around them; changes
// nothing.
DoctorReport RunDoctor(const DoctorInputs& inputs);

}  // namespace tovra::doctor
