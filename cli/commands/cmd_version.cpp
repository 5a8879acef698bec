#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/commands/command_options.h"
#include "cli/commands/failure_hints.h"
#include "cli/commands/json_output.h"
#include "cli/commands/settings_view.h"
#include "cli/framework/cli.h"
#include "cli/framework/command.h"
#include "fleet/module_session.h"
#include "protocol/frame.h"
#include "settings/values.h"

namespace tovra::cli {

namespace {

class VersionCommand : public Command {
  public:
    CLI::App* Register(CLI::App& app) override {
        CLI::App* sub =
            app.add_subcommand("version", "Read the module's version selector, or set it");
        options_.Add(*sub, false);
        set_option_ = sub->add_option("--set", set_, "v1.7 or v1.8")->type_name("VERSION");
        return sub;
    }

    int Run(RunContext& ctx) override {
        const CheckedPortOptions o = Check(options_);
        std::optional<std::uint8_t> code;
        if (set_option_->count() > 0) {
            code = ParseVersionName(set_, "--set");
        }
        ModuleSession session(o.ports.front(), ctx.console, o.trace, ctx.stop);
        if (!session.Open(o.line, o.timeout)) {
            return Fail(ctx, "cannot open " + session.Port() + ": " + session.OpenError());
        }
        // A v1.7 module answers the version requests with their very bytes, which an echoing
        // line also gives back; a Read All first tells the line's echo from the module.
        const Reply line = session.Request(BuildReadAllFrame(), Expect::Settings, o.timeout);
        if (line.outcome != Outcome::Settings && line.outcome != Outcome::Acknowledged) {
            return Fail(
                ctx,
                session.Port() + ": reading the module first: " + DescribeFailure(line, o.timeout),
                FailureHint(line, session.Port()));
        }
        const Frame13 frame = code ? BuildVersionWriteFrame(*code) : BuildVersionReadFrame();
        const Reply reply = session.Request(frame, Expect::Version, o.timeout);
        if (reply.outcome != Outcome::Version) {
            return Fail(ctx, session.Port() + ": " + DescribeFailure(reply, o.timeout),
                        FailureHint(reply, session.Port()));
        }
        const std::uint8_t answered = reply.decoded.VersionCode;
        const bool mismatch = code && answered != *code;
        const std::string mismatch_text = session.Port() + ": the module answered " +
                                          VersionText(answered) + " after being set to " +
                                          (code ? VersionText(*code) : std::string());
        if (o.json) {
            const nlohmann::ordered_json values{
                {"port", session.Port()}, {"version", VersionJson(answered)}, {"code", answered}};
            nlohmann::ordered_json j = Shape().Success(values);
            if (mismatch) {
                j["error"] = mismatch_text;
            }
            ctx.console.Out(JsonDocument(j));
        } else {
            ctx.console.Out((code ? "Version set: " : "Version: ") + VersionText(answered) + "\n");
        }
        if (mismatch) {
            ctx.console.Error(mismatch_text);
            return kExitDevice;
        }
        return kExitOk;
    }

    std::string JsonFailure(const std::string& error) const override {
        return JsonDocument(Shape().FailureOnPort(error, options_.ports));
    }

    static JsonShape Shape() { return JsonShape({"port", "version", "code"}); }

  private:
    int Fail(RunContext& ctx, const std::string& error, const std::string& hint = {}) {
        return ReportDeviceFailure(*this, ctx, options_.json, error, hint);
    }

    PortOptions options_;
    std::string set_;
    CLI::Option* set_option_ = nullptr;
};

}  // namespace

std::unique_ptr<Command> MakeVersionCommand() {
    return std::make_unique<VersionCommand>();
}

}  // namespace tovra::cli
