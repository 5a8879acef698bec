#include "doctor/doctor.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "doctor/checks.h"
#include "serial/port_list_posix.h"
#include "serial/port_order.h"

namespace tovra::doctor {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinkSteps = 8;

// Follows links from path, one step at a time, until it reaches one of stops (returned)
// or a path that is not a link (returned as well).
std::string FollowLinks(const std::string& path, const std::set<std::string>& stops) {
    fs::path current(path);
    for (int step = 0; step < kMaxLinkSteps; ++step) {
        if (stops.count(current.string()) > 0) {
            break;
        }
        std::error_code ec;
        const fs::path target = fs::read_symlink(current, ec);
        if (ec) {
            break;
        }
        current =
            (target.is_absolute() ? target : current.parent_path() / target).lexically_normal();
    }
    return current.string();
}

std::string ReadLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The ports to look at: the listing, or the one port asked for (by any name leading to it).
std::vector<PortInfo> PortsToCheck(const DoctorInputs& inputs, std::vector<Finding>& findings) {
    const SystemRoots& roots = inputs.roots;
    std::vector<PortInfo> listed = ListTtyPorts(roots.sys + "/class/tty", roots.dev);
    std::vector<PortInfo> virtual_ports = ListVirtualPorts(roots.virtual_port_dir);
    listed.insert(listed.end(), virtual_ports.begin(), virtual_ports.end());
    OrderForPicking(listed);
    if (inputs.only_port.empty()) {
        return listed;
    }
    std::set<std::string> names;
    for (const PortInfo& p : listed) {
        names.insert(p.name);
    }
    const std::string reached = FollowLinks(inputs.only_port, names);
    for (const PortInfo& p : listed) {
        if (p.name == reached || p.name == inputs.only_port) {
            return {p};
        }
    }
    if (!inputs.inspect(inputs.only_port)) {
        findings.push_back({"port", Severity::kProblem, inputs.only_port,
                            "There is no port " + inputs.only_port,
                            "check the name (tovra-rf ports lists them), or plug the adapter in"});
        return {};
    }
    PortInfo unlisted;
    unlisted.name = inputs.only_port;
    unlisted.description = "not in the port list";
    return {unlisted};
}

std::vector<PortFacts> GatherPortFacts(const std::vector<PortInfo>& ports, DoctorContext& context) {
    const SystemRoots& roots = context.inputs.roots;
    std::set<std::string> tty_names;
    for (const PortInfo& p : ports) {
        if (!p.is_virtual) {
            tty_names.insert(p.name);
        }
    }
    std::vector<PortFacts> facts;
    std::vector<std::string> open_paths;
    std::map<std::string, std::string> virtual_by_target;
    std::vector<std::string> targets;
    for (const PortInfo& p : ports) {
        PortFacts f;
        f.info = p;
        f.node = context.inputs.inspect(p.name);
        f.bridge = FindUsbSerialBridge(p.vendor_id, p.product_id);
        std::string target = p.name;
        if (p.is_virtual) {
            target = FollowLinks(p.name, tty_names);
            if (tty_names.count(target) > 0) {
                f.same_as = target;
            } else if (const auto seen = virtual_by_target.find(target);
                       seen != virtual_by_target.end()) {
                f.same_as = seen->second;
            } else {
                virtual_by_target.emplace(target, p.name);
            }
        } else {
            const fs::path tty =
                fs::path(roots.sys) / "class" / "tty" / fs::path(p.name).filename();
            f.udev = ReadUdevRecord(roots.udev_data, ReadLine(tty / "dev"));
        }
        open_paths.push_back(p.name);
        open_paths.push_back(target);
        targets.push_back(target);
        facts.push_back(std::move(f));
    }
    context.processes = ScanProcesses(roots.proc, open_paths);
    for (std::size_t i = 0; i < facts.size(); ++i) {
        std::set<int> seen;
        for (const std::string& path : {facts[i].info.name, targets[i]}) {
            const auto held = context.processes.holders.find(path);
            if (held == context.processes.holders.end()) {
                continue;
            }
            for (const ProcessInfo& process : held->second) {
                if (seen.insert(process.pid).second) {
                    facts[i].holders.push_back(process);
                }
            }
        }
    }
    for (const ProcessInfo& process : context.processes.all) {
        context.modem_manager_running =
            context.modem_manager_running || process.name == "ModemManager";
    }
    return facts;
}

PortReport Summary(const PortFacts& f, const DoctorContext& context) {
    PortReport report;
    report.port = f.info;
    if (f.node) {
        report.mode = ModeText(f.node->mode);
        report.owner = context.accounts.UserName(f.node->uid);
        report.group = context.accounts.GroupName(f.node->gid);
    }
    report.holders = f.holders;
    return report;
}

}  // namespace

SystemRoots MachineRoots() {
    SystemRoots roots;
    roots.virtual_port_dir = VirtualPortDirectory();
    return roots;
}

const char* SeverityName(Severity severity) {
    switch (severity) {
        case Severity::kOk:
            return "ok";
        case Severity::kNote:
            return "note";
        case Severity::kProblem:
            return "problem";
    }
    return "problem";
}

int DoctorReport::ProblemCount() const {
    int count = 0;
    for (const Finding& finding : findings) {
        count += finding.severity == Severity::kProblem ? 1 : 0;
    }
    return count;
}

DoctorReport RunDoctor(const DoctorInputs& inputs) {
    DoctorContext context{inputs,
                          AccountDb::Load(inputs.roots.group_file, inputs.roots.passwd_file),
                          EffectiveRuleFiles(inputs.roots.udev_rules_dirs),
                          false,
                          {},
                          false};
    for (const RuleFile& file : context.rules) {
        context.own_rule_installed =
            context.own_rule_installed || (file.name == kOwnUdevRule && !file.masked);
    }

    DoctorReport report;
    report.user = inputs.user.name;
    report.uid = inputs.user.uid;
    for (const unsigned gid : inputs.user.login_gids) {
        report.login_groups.push_back(context.accounts.GroupName(gid));
    }

    const std::vector<PortInfo> ports = PortsToCheck(inputs, report.findings);
    const std::vector<PortFacts> facts = GatherPortFacts(ports, context);
    for (const PortFacts& port : facts) {
        report.ports.push_back(Summary(port, context));
        report.findings.push_back(CheckAccess(port, context));
        if (auto tag = CheckModemManagerTag(port, context)) {
            report.findings.push_back(std::move(*tag));
        }
        report.findings.push_back(CheckHolders(port));
    }
    auto add = [&report](std::vector<Finding> more) {
        report.findings.insert(report.findings.end(), more.begin(), more.end());
    };
    add(CheckAdapterNames(facts));
    if (auto unreadable = CheckUnreadableProcesses(context)) {
        report.findings.push_back(std::move(*unreadable));
    }
    report.findings.push_back(CheckModemManager(context));
    report.findings.push_back(CheckBrltty(context));
    add(CheckBridgesWithoutTty(context));
    report.findings.push_back(CheckOwnUdevRule(context));
    add(CheckVirtualPortDirectory(context));
    return report;
}

}  // namespace tovra::doctor
