#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "cli/framework/console.h"
#include "fleet/stop_source.h"

namespace CLI {
class App;
}

namespace tovra::cli {

struct RunContext {
    std::istream& in;
    Console& console;
    std::function<void(const std::string& port)> before_verify;
    const StopSource& stop;  // every wait ends when it is requested
};

// A subcommand: binds its options to a CLI11 subcommand, then runs once parsed. Run checks
// every value before it touches a port and throws UsageError for a bad one.
class Command {
  public:
    virtual ~Command() = default;
    virtual CLI::App* Register(CLI::App& app) = 0;
    virtual int Run(RunContext& ctx) = 0;
    // With --json, what a failure prints on standard output instead of a result: the keys
    // of the success form, null, and "error" (json_text.h, FailureJson). Called for bad
    // usage too; "" for a command without --json.
    virtual std::string JsonFailure(const std::string& error) const {
        static_cast<void>(error);
        return {};
    }
};

std::unique_ptr<Command> MakePortsCommand();
std::unique_ptr<Command> MakeReadCommand();
std::unique_ptr<Command> MakeWriteCommand();
std::unique_ptr<Command> MakeVersionCommand();
std::unique_ptr<Command> MakeDetectCommand();
std::unique_ptr<Command> MakeEncodeCommand();
std::unique_ptr<Command> MakeDecodeCommand();
std::unique_ptr<Command> MakeSimulateCommand();
std::unique_ptr<Command> MakeSiteTestCommand();
std::unique_ptr<Command> MakeProvisionCommand();
std::unique_ptr<Command> MakeRestoreCommand();
std::unique_ptr<Command> MakeDiffCommand();
std::unique_ptr<Command> MakePairCommand();
std::unique_ptr<Command> MakeLinkTestCommand();
std::unique_ptr<Command> MakeLedgerCommand();
std::unique_ptr<Command> MakeDoctorCommand();
std::unique_ptr<Command> MakeCompletionCommand();
std::unique_ptr<Command> MakeAirtimeCommand();
std::unique_ptr<Command> MakeRegionsCommand();
std::unique_ptr<Command> MakePlanCommand();
std::unique_ptr<Command> MakeAuditCommand();

}  // namespace tovra::cli
