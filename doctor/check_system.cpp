// The checks that concern the machine rather than one port.

#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "doctor/checks.h"
#include "doctor/usb_devices.h"

namespace tovra::doctor {

namespace fs = std::filesystem;

namespace {

Finding System(const char* check, Severity severity, std::string saw, std::string fix = {}) {
    return {check, severity, {}, std::move(saw), std::move(fix)};
}

bool ProgramInstalled(const std::vector<std::string>& dirs, const std::string& program) {
    for (const std::string& dir : dirs) {
        std::error_code ec;
        if (fs::exists(fs::path(dir) / program, ec)) {
            return true;
        }
    }
    return false;
}

std::string Joined(const std::vector<std::string>& items, const char* separator = ", ") {
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "" : separator) + item;
    }
    return text;
}

}  // namespace

std::vector<Finding> CheckAdapterNames(const std::vector<PortFacts>& ports) {
    std::vector<Finding> findings;
    // One adapter, two names in the list: a virtual port whose link leads to a listed port.
    for (const PortFacts& port : ports) {
        if (!port.same_as.empty()) {
            findings.push_back({"names", Severity::kProblem, port.info.name,
                                "is a link to " + port.same_as +
                                    ", which is listed as well: one adapter under two names, "
                                    "and a batch write would reach its module twice",
                                "rm " + port.info.name});
        }
    }
    // Adapters told apart by serial number in /dev/serial/by-id.
    std::map<std::string, std::vector<std::string>> by_serial;
    std::map<std::string, std::vector<std::string>> without_serial;
    for (const PortFacts& port : ports) {
        const PortInfo& p = port.info;
        if (p.vendor_id.empty() || !port.same_as.empty()) {
            continue;
        }
        const std::string ids = p.vendor_id + ":" + p.product_id;
        if (p.serial_number.empty()) {
            without_serial[ids].push_back(p.name);
        } else {
            by_serial[ids + " serial number " + p.serial_number].push_back(p.name);
        }
    }
    for (const auto& [key, names] : by_serial) {
        if (names.size() > 1) {
            findings.push_back(
                {"serial-number", Severity::kProblem, Joined(names),
                 "these adapters share " + key +
                     ", so /dev/serial/by-id has one name for all of "
                     "them and it leads to whichever came last",
                 "name them by USB socket instead: ls -l /dev/serial/by-path/; or give each its "
                 "own serial number with its maker's tool"});
        }
    }
    for (const auto& [ids, names] : without_serial) {
        if (names.size() > 1) {
            findings.push_back({"serial-number", Severity::kProblem, Joined(names),
                                "these " + ids +
                                    " adapters have no serial number, so their /dev/serial/by-id "
                                    "names collide and lead to whichever came last",
                                "name them by USB socket instead: ls -l /dev/serial/by-path/"});
        } else {
            findings.push_back(
                {"serial-number", Severity::kNote, names.front(),
                 "this " + ids +
                     " adapter has no serial number: a second one of its kind would "
                     "get the same /dev/serial/by-id name",
                 "with two of them, name them by USB socket: ls -l /dev/serial/by-path/"});
        }
    }
    return findings;
}

std::optional<Finding> CheckUnreadableProcesses(const DoctorContext& context) {
    if (context.processes.unreadable == 0) {
        return std::nullopt;
    }
    return System("holders", Severity::kNote,
                  "the open files of " + std::to_string(context.processes.unreadable) +
                      " processes of other users could not be read, so a port they hold "
                      "is not named above",
                  "to see them: sudo tovra-rf doctor");
}

Finding CheckModemManager(const DoctorContext& context) {
    if (!context.modem_manager_running) {
        return System("modemmanager", Severity::kOk, "ModemManager is not running");
    }
    return System("modemmanager", Severity::kNote,
                  "ModemManager is running; USB ports it is not told to leave alone are named "
                  "above");
}

Finding CheckBrltty(const DoctorContext& context) {
    const bool installed = ProgramInstalled(context.inputs.roots.program_dirs, "brltty");
    for (const RuleFile& file : context.rules) {
        if (file.masked || file.name.find("brltty") == std::string::npos) {
            continue;
        }
        std::vector<std::string> claimed;
        for (const auto& [vendor, product] : UsbIdsInRules(file.path)) {
            if (const UsbSerialBridge* bridge = FindUsbSerialBridge(vendor, product)) {
                claimed.push_back(BridgeName(*bridge));
            }
        }
        if (claimed.empty()) {
            continue;
        }
        return System(
            "brltty", Severity::kProblem,
            std::string(installed ? "brltty is installed and " : "") + file.path + " claims " +
                Joined(claimed) +
                ": brltty takes such an adapter for a braille display and its port vanishes",
            "without a braille display: sudo apt-get remove brltty; to keep brltty, switch the "
            "rule off: sudo ln -s /dev/null /etc/udev/rules.d/" +
                file.name + " (then plug the adapter in again)");
    }
    return System("brltty", Severity::kOk,
                  installed ? "brltty is installed; no rule of it claims a USB serial bridge"
                            : "brltty is not installed");
}

std::vector<Finding> CheckBridgesWithoutTty(const DoctorContext& context) {
    std::vector<Finding> findings;
    int bridges = 0;
    for (const UsbDevice& usb : ListUsbDevices(context.inputs.roots.sys)) {
        const UsbSerialBridge* bridge = FindUsbSerialBridge(usb.vendor_id, usb.product_id);
        if (bridge == nullptr) {
            continue;
        }
        ++bridges;
        if (usb.has_tty) {
            continue;
        }
        const std::string subject = "USB " + usb.sysfs_name;
        const std::string what = BridgeName(*bridge) + " is plugged in but has no serial port: ";
        const std::string driver(bridge->driver);
        bool usbfs = false;
        for (const std::string& bound : usb.interface_drivers) {
            usbfs = usbfs || bound == "usbfs";
        }
        if (usbfs) {
            findings.push_back({"driver", Severity::kProblem, subject,
                                what + "a program holds it through usbfs (brltty does this)",
                                "stop that program (see brltty), then plug the adapter in again"});
        } else if (usb.interface_drivers.empty()) {
            findings.push_back({"driver", Severity::kProblem, subject,
                                what + "no driver is bound to it",
                                "sudo modprobe " + driver + ", then plug the adapter in again"});
        } else {
            findings.push_back(
                {"driver", Severity::kProblem, subject,
                 what + "it is bound to " + Joined(usb.interface_drivers) + " instead of " + driver,
                 "plug the adapter in again; if that does not help: sudo "
                 "modprobe " +
                     driver});
        }
    }
    if (findings.empty()) {
        findings.push_back(System("driver", Severity::kOk,
                                  bridges == 0 ? "no USB serial bridge is plugged in"
                                               : "every USB serial bridge plugged in has its "
                                                 "serial port"));
    }
    return findings;
}

std::vector<Finding> CheckVirtualPortDirectory(const DoctorContext& context) {
    const std::string& dir = context.inputs.roots.virtual_port_dir;
    if (dir.empty()) {
        return {};
    }
    const UserIdentity& user = context.inputs.user;
    std::vector<Finding> findings;
    // The port list trusts the directory and the one above it only when both are the
    // user's own and others cannot write to them.
    for (const std::string& path : {fs::path(dir).parent_path().string(), dir}) {
        const std::optional<NodeInfo> node = context.inputs.inspect(path);
        if (!node) {
            findings.push_back(System("virtual-ports", Severity::kOk,
                                      path + " does not exist yet; tovra-rf simulate makes it"));
            break;
        }
        const std::string seen =
            path + " is " + ModeText(node->mode) + " " + context.accounts.UserName(node->uid);
        if (!S_ISDIR(node->mode)) {
            findings.push_back(System("virtual-ports", Severity::kProblem,
                                      path + " is not a directory, so no virtual port is listed",
                                      "rm " + path));
        } else if (node->uid != user.uid) {
            findings.push_back(System(
                "virtual-ports", Severity::kProblem,
                seen + ": not " + user.name + "'s own, so its links are left out of the port list",
                "sudo chown " + user.name + " " + path));
        } else if ((node->mode & S_IWOTH) != 0) {
            findings.push_back(System("virtual-ports", Severity::kProblem,
                                      seen + ": others may write to it, so its links are left "
                                             "out of the port list",
                                      "chmod o-w " + path));
        } else if (path == dir) {
            findings.push_back(
                System("virtual-ports", Severity::kOk, seen + "; its links are listed"));
        }
    }
    return findings;
}

Finding CheckOwnUdevRule(const DoctorContext& context) {
    for (const RuleFile& file : context.rules) {
        if (file.name == kOwnUdevRule) {
            if (file.masked) {
                return System("udev-rule", Severity::kNote,
                              file.path + " switches the package's udev rule off");
            }
            return System("udev-rule", Severity::kOk,
                          file.path +
                              " gives the user at the desktop access to USB serial "
                              "bridges and keeps ModemManager off them");
        }
    }
    return System("udev-rule", Severity::kNote,
                  std::string(kOwnUdevRule) +
                      " is not installed: USB serial bridges need the "
                      "port's group, and ModemManager may probe them",
                  "install the tovra-rf-tool package");
}

}  // namespace tovra::doctor
