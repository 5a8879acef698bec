#pragma once

// The checks RunDoctor runs, over what it gathered once.

#include <optional>
#include <string>
#include <vector>

#include "doctor/account_db.h"
#include "doctor/doctor.h"
#include "doctor/udev.h"
#include "doctor/usb_bridges.h"

namespace tovra::doctor {

struct DoctorContext {
    const DoctorInputs& inputs;
    AccountDb accounts;
    std::vector<RuleFile> rules;
    bool own_rule_installed = false;
    ProcessScan processes;
    bool modem_manager_running = false;
};

struct PortFacts {
    PortInfo info;
    std::optional<NodeInfo> node;
    UdevRecord udev;
    const UsbSerialBridge* bridge = nullptr;  // a known USB serial bridge
    std::vector<ProcessInfo> holders;
    std::string same_as;  // for a virtual port: the listed port its link leads to
};

Finding CheckAccess(const PortFacts& port, const DoctorContext& context);
std::optional<Finding> CheckModemManagerTag(const PortFacts& port, const DoctorContext& context);
Finding CheckHolders(const PortFacts& port);

std::vector<Finding> CheckAdapterNames(const std::vector<PortFacts>& ports);
std::optional<Finding> CheckUnreadableProcesses(const DoctorContext& context);
Finding CheckModemManager(const DoctorContext& context);
Finding CheckBrltty(const DoctorContext& context);
std::vector<Finding> CheckBridgesWithoutTty(const DoctorContext& context);
std::vector<Finding> CheckVirtualPortDirectory(const DoctorContext& context);
Finding CheckOwnUdevRule(const DoctorContext& context);

}  // namespace tovra::doctor
