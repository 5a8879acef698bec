#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "ledger/database_ledger.h"
#include "ledger/database_module.h"
#include "ledger/ledger_name.h"

#ifndef TOVRA_VERSION
#error "TOVRA_VERSION must be defined by the build"
#endif
#ifndef TOVRA_MODULE_DIR
#error "TOVRA_MODULE_DIR must be defined by the build"
#endif

namespace tovra {

std::vector<std::string> DatabaseModuleDirs() {
    std::vector<std::string> dirs;
    if (const char* path = std::getenv("TOVRA_RF_MODULE_PATH"); path != nullptr && *path) {
        dirs.emplace_back(path);
    }
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto dir = program.parent_path();
        dirs.push_back(dir.string());
        dirs.push_back((dir.parent_path() / TOVRA_MODULE_DIR).lexically_normal().string());
    }
    return dirs;
}

DatabaseModuleEntry LoadDatabaseModule(const std::string& uri,
                                       const std::vector<std::string>& dirs) {
    // dlerror's text belongs to the thread, but two loads at once need not race at all.
    static std::mutex loading;
    const std::lock_guard lock(loading);
    const std::string ledger = RedactedLedgerName(uri);
    std::string looked;
    for (const auto& dir : dirs) {
        const std::string file = (std::filesystem::path(dir) / kDatabaseModuleFile).string();
        looked += (looked.empty() ? "" : ", ") + dir;
        if (::access(file.c_str(), F_OK) != 0) {
            continue;
        }
        // Kept loaded for the process's life: the stores it makes run its code.
        void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* why = ::dlerror();
            const std::string reason = why != nullptr ? why : "unknown reason";
            if (reason.find("libpq") != std::string::npos) {
                throw LedgerError(ledger + ": the PostgreSQL ledger needs libpq, which is not " +
                                  "installed (Debian: apt install libpq5): " + reason);
            }
            throw LedgerError(ledger + ": cannot load the PostgreSQL ledger's module: " + reason);
        }
        if (void* entry = ::dlsym(module, kDatabaseModuleEntry)) {
            return reinterpret_cast<DatabaseModuleEntry>(entry);
        }
        throw LedgerError(ledger + ": " + file + " is not the PostgreSQL ledger's module (no " +
                          kDatabaseModuleEntry + ")");
    }
    throw LedgerError(ledger + ": the PostgreSQL ledger is not installed (" + kDatabaseModuleFile +
                      " is in none of " + (looked.empty() ? "no directories" : looked) +
                      "); give --ledger FILE, or install tovra-rf with its PostgreSQL module");
}

std::unique_ptr<LedgerStore> OpenDatabaseLedger(const std::string& uri, const std::string& fleet) {
    const DatabaseModuleEntry open = LoadDatabaseModule(uri, DatabaseModuleDirs());
    return std::unique_ptr<LedgerStore>(open(TOVRA_VERSION, uri, fleet));
}

}  // namespace tovra
