#include <CLI/CLI.hpp>

#include "cli/cli.h"
#include "cli/command.h"
#include "cli/command_options.h"
#include "cli/ledger_options.h"
#include "cli/usage_error.h"
#include "cli/write_report.h"
#include "fleet/ledger_lookup.h"
#include "fleet/recorded_write.h"
#include "serial/port_identity.h"

namespace tovra::cli {

namespace {

// Writes back what the module's last write replaced, found in the ledger by the module's
// stable identity, and records the restore as a write of its own.
class RestoreCommand : public Command {
  public:
    CLI::App* Register(CLI::App& app) override {
        CLI::App* sub = app.add_subcommand(
            "restore", "Write back the settings a module had before its last write (ledger)");
        ports_.Add(*sub, false);
        ledger_.Add(*sub, false);
        sub->add_option("--at", at_,
                        "The last write at or before TIME instead (2025-03-01T10:04:05Z, or a "
                        "leading part such as 2025-03-01)")
            ->type_name("TIME");
        sub->add_flag("--dry-run", dry_run_,
                      "Read the module and show the change and the frame; write nothing");
        return sub;
    }

    int Run(RunContext& ctx) override {
        const CheckedPortOptions ports = Check(ports_);
        WritePlan plan;
        plan.port = {ports.line, ports.timeout, ports.trace};
        plan.dry_run = dry_run_;
        const std::string path = ledger_.Path();
        const LedgerContents contents = ReadLedger(path);
        for (const std::string& warning : contents.warnings) {
            ctx.console.Error(warning);
        }
        const std::string port = ports.ports.front();
        const std::string stable_id = StableIdOfPort(port, ListPorts());
        const LedgerEntry* entry = LastWriteOf(contents, stable_id, at_);
        if (entry == nullptr) {
            ctx.console.Error(port + ": " + path + " holds no write of " + stable_id +
                              (at_.empty() ? "" : " at or before " + at_) +
                              " to restore; nothing was written");
            return kExitDevice;
        }
        const std::string source = path + "#" + std::to_string(entry->number);
        plan.change = ChangeFromRecord(entry->record["before"], source);
        if (plan.change.Empty()) {
            throw UsageError(source + ": no setting in it can be written back");
        }
        std::unique_ptr<LedgerWriter> ledger;
        if (!plan.dry_run) {
            ledger = std::make_unique<LedgerWriter>();
            if (!ledger->Open(path)) {
                throw UsageError("--ledger: " + ledger->Error() + "; nothing was written");
            }
        }

        PortResult result;
        result.port = port;
        result.node_id = plan.change.node_id;
        const std::string time = entry->record.value("time", std::string("?"));
        ctx.console.Out("Restoring " + port + " (" + stable_id + ") to its settings before the " +
                        "write of " + time + " (" + source + ").\n");
        std::string ledger_error;
        const bool recorded =
            WriteRecorded(plan, CommandHooks(ctx, false, false), result, ledger.get(),
                          RecordedAs{CommandLineToolName(), "restore", stable_id}, ledger_error);
        if (!recorded) {
            ctx.console.Error(port + ": not recorded in the ledger: " + ledger_error);
        }
        ctx.console.Out(SinglePortText(result, plan));
        if (!result.Ok()) {
            ctx.console.Error(port + ": " + result.error);
            return result.refused ? kExitUsage : kExitDevice;
        }
        return recorded ? kExitOk : kExitDevice;
    }

  private:
    PortOptions ports_;
    LedgerOptions ledger_;
    std::string at_;
    bool dry_run_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeRestoreCommand() {
    return std::make_unique<RestoreCommand>();
}

}  // namespace tovra::cli
