#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/usage_error.h"

namespace tovra::cli {

namespace {

// Noticing adapters as they are plugged in needs udev and inotify; here the subcommand
// only says so. write --port COMn ... does the same work on ports named by hand.
class ProvisionUnavailable : public Command {
  public:
    CLI::App* Register(CLI::App& app) override {
        CLI::App* sub = app.add_subcommand("provision", "Not available on this platform");
        sub->allow_extras();
        return sub;
    }

    int Run(RunContext&) override {
        throw UsageError(
            "provision: not available on this platform (it notices adapters through Linux's "
            "udev); write several modules with write --port ... --port ... --node-id-step K");
    }
};

}  // namespace

std::unique_ptr<Command> MakeProvisionCommand() {
    return std::make_unique<ProvisionUnavailable>();
}

}  // namespace tovra::cli
