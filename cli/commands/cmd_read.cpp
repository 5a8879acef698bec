#include <CLI/CLI.hpp>

#include "cli/commands/command_options.h"
#include "cli/commands/failure_hints.h"
#include "cli/commands/json_output.h"
#include "cli/commands/region_option.h"
#include "cli/commands/settings_view.h"
#include "cli/framework/cli.h"
#include "cli/framework/command.h"
#include "fleet/module_read.h"

namespace tovra::cli {

namespace {

class ReadCommand : public Command {
  public:
    CLI::App* Register(CLI::App& app) override {
        CLI::App* sub = app.add_subcommand("read", "Read All: print the module's settings");
        options_.Add(*sub, false);
        region_.Add(*sub);
        return sub;
    }

    int Run(RunContext& ctx) override {
        const CheckedPortOptions o = Check(options_);
        RegionWarnings warnings(region_.Resolve(), 1);
        const std::string& port = o.ports.front();
        const ModuleRead read =
            ReadModule(port, {o.line, o.timeout, o.trace}, ctx.console, ctx.stop);
        if (!read.settings) {
            return Fail(ctx, read.error, read.hint);
        }
        warnings.Check(port, *read.settings);
        warnings.Print(ctx.console);
        nlohmann::ordered_json json = SettingsJson(*read.settings);
        json["port"] = port;
        warnings.AddTo(json, port);
        ctx.console.Out(o.json ? JsonDocument(Shape().Success(json))
                               : SettingsTable(*read.settings));
        return kExitOk;
    }

    std::string JsonFailure(const std::string& error) const override {
        return JsonDocument(Shape().FailureOnPort(error, options_.ports));
    }

  private:
    // The port, then the settings' keys: those of a profile.
    static JsonShape Shape() {
        std::vector<std::string> keys{"port"};
        for (const std::string& key : SettingsJsonKeys()) {
            keys.push_back(key);
        }
        return JsonShape(keys, {"warnings"});
    }

    int Fail(RunContext& ctx, const std::string& error, const std::string& hint = {}) {
        return ReportDeviceFailure(*this, ctx, options_.json, error, hint);
    }

    PortOptions options_;
    RegionOption region_;
};

}  // namespace

std::unique_ptr<Command> MakeReadCommand() {
    return std::make_unique<ReadCommand>();
}

}  // namespace tovra::cli
