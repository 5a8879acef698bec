// The subcommands this platform cannot run. Each is still listed, so that scripts and the
// shell completions see the same tool everywhere, and says why it cannot run here. The
// build defines TOVRA_WITHOUT_<NAME> for each (cli/CMakeLists.txt).
#include <string>
#include <utility>

#include <CLI/CLI.hpp>

#include "cli/framework/command.h"
#include "cli/framework/usage_error.h"

namespace tovra::cli {

namespace {

class Unavailable : public Command {
  public:
    // why: what the subcommand needs that is not here; instead: what to do, if anything.
    Unavailable(std::string name, std::string why, std::string instead = {})
        : name_(std::move(name)), why_(std::move(why)), instead_(std::move(instead)) {}

    CLI::App* Register(CLI::App& app) override {
        CLI::App* sub = app.add_subcommand(name_, "Not available on this platform");
        sub->allow_extras();
        return sub;
    }

    int Run(RunContext&) override {
        throw UsageError(name_ + ": not available on this platform (" + why_ + ")" +
                         (instead_.empty() ? "" : "; " + instead_));
    }

  private:
    std::string name_;
    std::string why_;
    std::string instead_;
};

}  // namespace

#ifdef TOVRA_WITHOUT_SIMULATE
std::unique_ptr<Command> MakeSimulateCommand() {
    return std::make_unique<Unavailable>(
        "simulate", "it needs a POSIX pseudo-terminal",
        "run tovra-rf simulate on Linux and reach it through a serial port");
}
#endif

#ifdef TOVRA_WITHOUT_SITE_TEST
std::unique_ptr<Command> MakeSiteTestCommand() {
    return std::make_unique<Unavailable>("site-test",
                                         "it runs the simulated modules on a POSIX pseudo-terminal",
                                         "run tovra-rf site-test on Linux");
}
#endif

#ifdef TOVRA_WITHOUT_PROVISION
// Noticing adapters as they are plugged in needs udev and inotify. write --port COMn ...
// does the same work on ports named by hand.
std::unique_ptr<Command> MakeProvisionCommand() {
    return std::make_unique<Unavailable>(
        "provision", "it notices adapters through Linux's udev",
        "write several modules with write --port ... --port ... --node-id-step K");
}
#endif

#ifdef TOVRA_WITHOUT_DOCTOR
std::unique_ptr<Command> MakeDoctorCommand() {
    return std::make_unique<Unavailable>("doctor", "it checks Linux's serial ports");
}
#endif

}  // namespace tovra::cli
