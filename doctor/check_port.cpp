// The checks of one port: access, ModemManager's hands off, other programs holding it.

#include <sys/stat.h>

#include "doctor/checks.h"

namespace tovra::doctor {

namespace {

constexpr unsigned kReadWrite = 6;

Finding Make(const char* check, Severity severity, const PortFacts& port, std::string saw,
             std::string fix = {}) {
    return {check, severity, port.info.name, std::move(saw), std::move(fix)};
}

// How the kernel decides: owner, then a named ACL entry, then the groups (owning group and
// named groups), then others. The first class that matches decides, granted or not.
enum class Via { kRoot, kOwner, kAcl, kGroup, kOthers };
struct Decision {
    Via via = Via::kOthers;
    bool granted = false;
    unsigned group = 0;  // for kGroup: the group that grants
};

Decision Decide(const NodeInfo& node, const UserIdentity& user) {
    const unsigned mask = node.acl_mask.value_or(7u);
    if (user.uid == 0) {
        return {Via::kRoot, true, 0};
    }
    if (node.uid == user.uid) {
        return {Via::kOwner, ((node.mode >> 6) & kReadWrite) == kReadWrite, 0};
    }
    for (const AclEntry& entry : node.acl) {
        if (entry.kind == AclEntry::Kind::kUser && entry.id == user.uid) {
            return {Via::kAcl, (entry.perm & mask & kReadWrite) == kReadWrite, 0};
        }
    }
    bool group_matched = false;
    if (user.InLoginGroup(node.gid)) {
        group_matched = true;
        if (((node.mode >> 3) & kReadWrite) == kReadWrite) {
            return {Via::kGroup, true, node.gid};
        }
    }
    for (const AclEntry& entry : node.acl) {
        if (entry.kind == AclEntry::Kind::kGroup && user.InLoginGroup(entry.id)) {
            group_matched = true;
            if ((entry.perm & mask & kReadWrite) == kReadWrite) {
                return {Via::kGroup, true, entry.id};
            }
        }
    }
    if (group_matched) {
        return {Via::kGroup, false, node.gid};
    }
    return {Via::kOthers, (node.mode & kReadWrite) == kReadWrite, 0};
}

std::string Describe(const NodeInfo& node, const DoctorContext& context) {
    return ModeText(node.mode) + " " + context.accounts.UserName(node.uid) + ":" +
           context.accounts.GroupName(node.gid);
}

// For a USB serial bridge the package's udev rule gives the user at the desktop access
// without any group.
std::string RuleAdvice(const PortFacts& port, const DoctorContext& context) {
    if (port.bridge == nullptr) {
        return {};
    }
    if (!context.own_rule_installed) {
        return "; or install the tovra-rf-tool package, whose udev rule " +
               std::string(kOwnUdevRule) + " gives the user at the desktop access";
    }
    if (port.udev.tags.count("uaccess") == 0) {
        return "; or apply the installed rule " + std::string(kOwnUdevRule) +
               " to the adapter plugged in before it: sudo udevadm trigger --action=change "
               "--subsystem-match=tty";
    }
    return "; uaccess gives access only to the user at the local desktop, not over ssh";
}

}  // namespace

Finding CheckAccess(const PortFacts& port, const DoctorContext& context) {
    if (!port.node) {
        return Make("access", Severity::kProblem, port, "cannot read its owner and mode",
                    "check that the port still exists: tovra-rf ports");
    }
    const NodeInfo& node = *port.node;
    const UserIdentity& user = context.inputs.user;
    const std::string seen = Describe(node, context);
    const Decision decision = Decide(node, user);
    if (decision.granted) {
        std::string how;
        switch (decision.via) {
            case Via::kRoot:
                how = "as root";
                break;
            case Via::kOwner:
                how = "as its owner";
                break;
            case Via::kAcl:
                how = port.udev.tags.count("uaccess") > 0 ? "through the uaccess ACL"
                                                          : "through an ACL entry for " + user.name;
                break;
            case Via::kGroup:
                how = "through group " + context.accounts.GroupName(decision.group);
                break;
            case Via::kOthers:
                how = "as anyone may";
                break;
        }
        return Make("access", Severity::kOk, port,
                    seen + "; " + user.name + " can read and write it " + how);
    }
    const std::string group = context.accounts.GroupName(node.gid);
    if (!user.InLoginGroup(node.gid) && context.accounts.PutsUserInGroup(user.name, node.gid)) {
        return Make("access", Severity::kProblem, port,
                    seen + "; " + user.name + " is in group " + group +
                        " in the group database but not in this login, which started before",
                    "log out and in again (or, for one shell: newgrp " + group + ")");
    }
    if (decision.via == Via::kGroup || decision.via == Via::kOwner || decision.via == Via::kAcl) {
        return Make("access", Severity::kProblem, port,
                    seen + "; " + user.name + " may not both read and write it",
                    "sudo chmod ug+rw " + port.info.name);
    }
    if (node.gid == 0) {
        // Joining root would give far more than the port.
        return Make("access", Severity::kProblem, port,
                    seen + "; only root may use it, as its group is root",
                    "ask the administrator to give " + port.info.name +
                        " a group of its own, such as dialout" + RuleAdvice(port, context));
    }
    return Make("access", Severity::kProblem, port,
                seen + "; " + user.name + " is not in group " + group + " and has no ACL entry",
                "sudo usermod -aG " + group + " " + user.name + ", then log out and in again" +
                    RuleAdvice(port, context));
}

std::optional<Finding> CheckModemManagerTag(const PortFacts& port, const DoctorContext& context) {
    if (port.info.vendor_id.empty() || !context.modem_manager_running) {
        return std::nullopt;  // only USB ports are probed; the system finding says it is off
    }
    if (port.udev.properties.count("ID_MM_DEVICE_IGNORE=1") > 0) {
        return Make("modemmanager", Severity::kOk, port,
                    "ModemManager runs and leaves this port alone (ID_MM_DEVICE_IGNORE=1)");
    }
    std::string fix;
    if (context.own_rule_installed) {
        fix = "the rule " + std::string(kOwnUdevRule) +
              " is installed but not applied to this adapter: sudo udevadm trigger "
              "--action=change --subsystem-match=tty";
    } else {
        fix = "install the tovra-rf-tool package (its udev rule " + std::string(kOwnUdevRule) +
              " tags the common bridges), add ENV{ID_MM_DEVICE_IGNORE}=\"1\" for " +
              port.info.vendor_id + ":" + port.info.product_id +
              " in a rule of your own, or without a mobile modem: sudo systemctl disable --now "
              "ModemManager";
    }
    return Make("modemmanager", Severity::kProblem, port,
                "ModemManager runs and this port is not tagged ID_MM_DEVICE_IGNORE: it may probe "
                "the adapter with AT commands and hold it for seconds when it is plugged in",
                fix);
}

Finding CheckHolders(const PortFacts& port) {
    if (port.holders.empty()) {
        return Make("holders", Severity::kOk, port, "no other program has it open");
    }
    // This tool's own window (or command) holding the port is the user's doing, not a fault:
    // it is told, and closing it there is the way, never kill.
    auto own = [](const ProcessInfo& p) {
        return p.name == "tovra-rf-tool" || p.name == "tovra-rf";
    };
    std::string names;
    std::string own_names;
    std::string pids;
    for (const ProcessInfo& process : port.holders) {
        std::string& list = own(process) ? own_names : names;
        list += (list.empty() ? "" : ", ") + process.name + " (pid " + std::to_string(process.pid) +
                ")";
        if (!own(process)) {
            // Appended in two steps: GCC 12 at -O2 takes " " + a temporary for an
            // overlapping copy (a false -Wrestrict).
            pids += ' ';
            pids += std::to_string(process.pid);
        }
    }
    if (names.empty()) {
        return Make("holders", Severity::kNote, port,
                    "open in this tool: " + own_names +
                        "; another program can have it once it is closed there (Close in the "
                        "window)");
    }
    return Make("holders", Severity::kProblem, port,
                "held open by " + names + (own_names.empty() ? "" : " (and by " + own_names + ")"),
                "close that program, or: kill" + pids);
}

}  // namespace tovra::doctor
