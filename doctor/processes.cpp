/*
 * Finds which processes hold given paths open by walking a proc-style tree. Each numeric directory
 * becomes a ProcessInfo named from its comm file, and the targets of its fd links are matched
 * against the asked-for paths. Every such process is listed in all; those whose fd directory
 * cannot be opened are counted in unreadable. Holders of each path end up sorted by pid.
 */
#include "doctor/processes.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace tovra::doctor {

namespace fs = std::filesystem;

ProcessScan ScanProcesses(const std::string& proc_root, const std::vector<std::string>& paths) {
    const std::set<std::string> wanted(paths.begin(), paths.end());
    ProcessScan scan;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(proc_root, ec)) {
        const std::string pid_text = entry.path().filename().string();
        // Non-numeric entries such as "self" are skipped; at most nine digits keeps stoi within
        // int range.
        if (pid_text.empty() || pid_text.size() > 9 ||
            pid_text.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        ProcessInfo process;
        process.pid = std::stoi(pid_text);
        std::ifstream comm(entry.path() / "comm");
        // An unreadable comm leaves the name empty.
        std::getline(comm, process.name);
        scan.all.push_back(process);

        std::error_code fd_ec;
        fs::directory_iterator fds(entry.path() / "fd", fd_ec);
        if (fd_ec) {
            ++scan.unreadable;
            continue;
        }
        std::set<std::string> held;  // a port open twice counts once
        // The listing stops at its first error, keeping the matches found so far.
        for (; !fd_ec && fds != fs::directory_iterator(); fds.increment(fd_ec)) {
            std::error_code link_ec;
            const std::string target = fs::read_symlink(fds->path(), link_ec).string();
            // Matching compares exact text, so a path must be spelled as the link target reads.
            if (!link_ec && wanted.count(target) > 0 && held.insert(target).second) {
                scan.holders[target].push_back(process);
            }
        }
    }
    // Processes arrive in directory order, which need not be numeric.
    for (auto& [path, processes] : scan.holders) {
        std::sort(processes.begin(), processes.end(),
                  [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
    }
    return scan;
}

}  // namespace tovra::doctor
