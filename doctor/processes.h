#pragma once

#include <map>
#include <string>
#include <vector>

namespace tovra::doctor {

struct ProcessInfo {
    int pid = 0;
    std::string name;  // from comm
};

// What the process table under proc_root shows.
struct ProcessScan {
    // Processes holding one of the asked-for paths open, by that path.
    std::map<std::string, std::vector<ProcessInfo>> holders;
    std::vector<ProcessInfo> all;
    int unreadable = 0;  // processes whose open files could not be read (other users')
};

// Reads every <proc_root>/<pid>/comm and the targets of <pid>/fd/*, and keeps those that
// are one of paths.
ProcessScan ScanProcesses(const std::string& proc_root, const std::vector<std::string>& paths);

}  // namespace tovra::doctor
