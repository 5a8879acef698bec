#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/usage_error.h"

namespace tovra::cli {

namespace {

// The doctor reads Linux's sysfs, /proc and udev; elsewhere the subcommand only says so.
class DoctorUnavailable : public Command {
  public:
    CLI::App* Register(CLI::App& app) override {
        CLI::App* sub = app.add_subcommand("doctor", "Not available on this platform");
        sub->allow_extras();
        return sub;
    }

    int Run(RunContext&) override {
        throw UsageError("doctor: not available on this platform (it checks Linux's serial ports)");
    }
};

}  // namespace

std::unique_ptr<Command> MakeDoctorCommand() {
    return std::make_unique<DoctorUnavailable>();
}

}  // namespace tovra::cli
