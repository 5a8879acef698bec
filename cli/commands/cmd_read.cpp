#include <CLI/CLI.hpp>

#include "cli/commands/command_options.h"
#include "cli/commands/failure_hints.h"
#include "cli/commands/json_output.h"
#include "cli/commands/region_option.h"
#include "cli/commands/settings_view.h"
#include "cli/framework/cli.h"
#include "cli/framework/command.h"
#include "fleet/module_session.h"
#include "protocol/frame.h"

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
        ModuleSession session(o.ports.front(), ctx.console, o.trace, ctx.stop);
        if (!session.Open(o.line, o.timeout)) {
            return Fail(ctx, "cannot open " + session.Port() + ": " + session.OpenError(), "");
        }
        const Reply reply = session.Request(BuildReadAllFrame(), Expect::Settings, o.timeout);
        if (reply.outcome != Outcome::Settings) {
            return Fail(ctx, session.Port() + ": " + DescribeFailure(reply, o.timeout),
                        FailureHint(reply, session.Port()));
        }
        warnings.Check(session.Port(), reply.decoded);
        warnings.Print(ctx.console);
        nlohmann::ordered_json json = SettingsJson(reply.decoded);
        json["port"] = session.Port();
        warnings.AddTo(json, session.Port());
        ctx.console.Out(o.json ? JsonDocument(Shape().Success(json))
                               : SettingsTable(reply.decoded));
        return kExitOk;
    }

    std::string JsonFailure(const std::string& error) const override {
        nlohmann::ordered_json known = nlohmann::ordered_json::object();
        if (options_.ports.size() == 1) {
            known["port"] = options_.ports.front();
        }
        return JsonDocument(Shape().Failure(error, known));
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
