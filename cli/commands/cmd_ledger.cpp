#include <CLI/CLI.hpp>

#include "cli/commands/ledger_options.h"
#include "cli/framework/cli.h"
#include "cli/framework/command.h"
#include "cli/framework/usage_error.h"
#include "settings/byte_text.h"
#include "settings/json_text.h"

namespace tovra::cli {

namespace {

// Moves records between the two kinds of ledger: export prints any ledger's records as
// JSON Lines (the file's format); import loads a file's records into a database once, so
// that a station that started alone can join the fleet.
class LedgerCommand : public Command {
  public:
    CLI::App* Register(CLI::App& app) override {
        CLI::App* sub = app.add_subcommand(
            "ledger", "Export a ledger's records as JSON Lines, or import a file into a database");
        sub->require_subcommand(1);
        export_ = sub->add_subcommand(
            "export",
            "Print the ledger's records, oldest first, as JSON Lines (the ledger file's format)");
        export_ledger_.Add(*export_, false);
        import_ = sub->add_subcommand(
            "import",
            "Load FILE's records into the ledger (a database); records it holds already "
            "are not added again");
        import_->add_option("FILE", file_, "A ledger file (JSON Lines)")
            ->type_name("FILE")
            ->required();
        import_ledger_.Add(*import_, false);
        return sub;
    }

    int Run(RunContext& ctx) override {
        auto warn = [&ctx](const std::string& w) { ctx.console.Error(Printable(w)); };
        if (export_->parsed()) {
            const std::unique_ptr<LedgerStore> ledger = export_ledger_.OpenForReading();
            try {
                ledger->Scan(
                    {},
                    [&ctx](const LedgerRecord& r) {
                        ctx.console.Out(LedgerJsonText(RecordJson(r)) + "\n");
                    },
                    warn);
            } catch (const LedgerError& e) {
                ctx.console.Error("ledger export: " + std::string(e.what()));
                return kExitDevice;
            }
            return kExitOk;
        }
        const std::string target = import_ledger_.Path();
        if (!IsDatabaseLedger(target)) {
            throw UsageError(
                "ledger import: loads records into a database ledger (--ledger "
                "postgresql://...); " +
                Printable(target) + " is a file");
        }
        const std::unique_ptr<LedgerStore> source = OpenLedgerNamed(file_, false, kDefaultFleet);
        const std::unique_ptr<LedgerStore> ledger = import_ledger_.OpenForWriting();
        std::size_t added = 0;
        std::size_t there = 0;
        std::size_t skipped = 0;
        // A stop ends the import between two records: what is in stays, and is counted.
        struct Stopped {};
        bool stopped = false;
        try {
            source->Scan(
                {},
                [&](const LedgerRecord& r) {
                    if (ctx.stop.Requested()) {
                        throw Stopped{};
                    }
                    if (ledger->AppendOnce(r)) {
                        ++added;
                    } else {
                        ++there;
                    }
                },
                [&](const std::string& w) {
                    ++skipped;
                    warn(w);
                });
        } catch (const Stopped&) {
            stopped = true;
        } catch (const LedgerError& e) {
            ctx.console.Error("ledger import: " + std::string(e.what()) + "; " +
                              std::to_string(added) + " records were loaded before");
            return kExitDevice;
        }
        ctx.console.Out(
            std::string(stopped ? "Stopped: loaded " : "Loaded ") + std::to_string(added) +
            " records of " + Printable(file_) + " into " + ledger->Name() + " (fleet " +
            Printable(import_ledger_.Fleet()) + ")" +
            (there > 0 ? "; " + std::to_string(there) + " were there already" : "") +
            (skipped > 0 ? "; " + std::to_string(skipped) + " lines were passed over" : "") +
            (stopped ? "; the rest was not read" : "") + ".\n");
        // A stop sets the exit code (128 + its signal); lines passed over make it 1.
        return skipped > 0 ? kExitDevice : kExitOk;
    }

  private:
    CLI::App* export_ = nullptr;
    CLI::App* import_ = nullptr;
    LedgerOptions export_ledger_;
    LedgerOptions import_ledger_;
    std::string file_;
};

}  // namespace

std::unique_ptr<Command> MakeLedgerCommand() {
    return std::make_unique<LedgerCommand>();
}

}  // namespace tovra::cli
