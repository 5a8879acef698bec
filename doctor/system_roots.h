#pragma once

#include <string>
#include <vector>

namespace tovra::doctor {

// Where the doctor looks. Every check takes its paths from here, so that tests can point it
// at a prepared tree.
struct SystemRoots {
    std::string sys = "/sys";
    std::string dev = "/dev";
    std::string proc = "/proc";
    std::string group_file = "/etc/group";
    std::string passwd_file = "/etc/passwd";
    // In udev's order: a file here hides a file of the same name in a later directory.
    std::vector<std::string> udev_rules_dirs = {"/etc/udev/rules.d", "/run/udev/rules.d",
                                                "/usr/local/lib/udev/rules.d",
                                                "/usr/lib/udev/rules.d", "/lib/udev/rules.d"};
    std::string udev_data = "/run/udev/data";
    // Where programs are installed (brltty's among them).
    std::vector<std::string> program_dirs = {"/usr/bin", "/usr/sbin", "/bin", "/sbin"};
    std::string virtual_port_dir;  // empty: none
};

// The machine's own roots; the virtual port directory of this user.
SystemRoots MachineRoots();

}  // namespace tovra::doctor
