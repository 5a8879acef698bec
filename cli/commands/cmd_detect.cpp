#include <algorithm>
#include <cmath>
#include <cstdio>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/commands/command_options.h"
#include "cli/commands/failure_hints.h"
#include "cli/commands/json_output.h"
#include "cli/commands/settings_view.h"
#include "cli/framework/cli.h"
#include "cli/framework/command.h"
#include "cli/framework/usage_error.h"
#include "detect/line_detect.h"
#include "fleet/module_session.h"
#include "protocol/frame.h"
#include "protocol/units.h"
#include "serial/port_name.h"

namespace tovra::cli {

namespace {

class DetectCommand : public Command {
  public:
    CLI::App* Register(CLI::App& app) override {
        CLI::App* sub = app.add_subcommand(
            "detect", "Try each module speed and parity with Read All until one answers");
        options_.Add(*sub, false);
        return sub;
    }

    int Run(RunContext& ctx) override {
        const CheckedPortOptions o = Check(options_);
        if (IsRawNetworkPortName(o.ports.front())) {
            throw UsageError("detect: " + o.ports.front() +
                             " is a raw TCP port, whose speed and parity its server sets: "
                             "there is nothing to try from here. Use its rfc2217:// port, or "
                             "the server's own settings.");
        }
        ModuleSession session(o.ports.front(), ctx.console, o.trace, ctx.stop);
        if (!session.Open(o.line, o.timeout)) {
            return Fail(ctx, "cannot open " + session.Port() + ": " + session.OpenError());
        }
        // On a terminal, the setting being tried; nothing where a script reads the output.
        DetectObserver show;
        if (!o.json) {
            show = [&ctx](const DetectTry& t) {
                ctx.console.Status("detect: trying " + std::to_string(t.line.baud) +
                                   " baud, parity " +
                                   ParityName(static_cast<std::uint8_t>(t.line.parity)) + " (" +
                                   std::to_string(t.number) + " of " + std::to_string(t.count) +
                                   (t.slow_pass ? ", slowly" : "") + ")");
            };
        }
        const DetectOutcome found = DetectLine(
            session, o.line,
            o.timeout_given ? std::optional<std::chrono::milliseconds>(o.timeout) : std::nullopt,
            show);
        ctx.console.Status({});
        if (found.line) {
            Report(ctx, session.Port(), *found.line, o.json);
            return kExitOk;
        }
        if (!found.error.empty()) {
            return Fail(ctx, session.Port() + ": " + found.error);
        }
        return Fail(ctx,
                    session.Port() + ": no answer at any speed and parity" +
                        (found.stray && o.timeout_given
                             ? " (a reply came after its try had ended: try a longer --timeout)"
                             : ""),
                    "  Check the wiring (TX to RX, RX to TX, ground) and the module's power; "
                    "'tovra-rf read --port " +
                        session.Port() + " --trace' shows whether anything comes back at all.\n");
    }

    std::string JsonFailure(const std::string& error) const override {
        return JsonDocument(Shape().FailureOnPort(error, options_.ports));
    }

  private:
    static JsonShape Shape() { return JsonShape({"port", "baud", "parity"}); }

    static void Report(RunContext& ctx, const std::string& port, const LineSettings& line,
                       bool json) {
        const std::string parity = ParityName(static_cast<std::uint8_t>(line.parity));
        if (json) {
            ctx.console.Out(JsonDocument(Shape().Success(
                nlohmann::ordered_json{{"port", port}, {"baud", line.baud}, {"parity", parity}})));
        } else {
            ctx.console.Out("The module on " + port + " answers at " + std::to_string(line.baud) +
                            " baud, parity " + parity + ".\nUse: --baud " +
                            std::to_string(line.baud) + " --parity " + parity + "\n");
        }
    }

    int Fail(RunContext& ctx, const std::string& error, const std::string& hint = {}) {
        return ReportDeviceFailure(*this, ctx, options_.json, error, hint);
    }

    PortOptions options_;
};

}  // namespace

std::unique_ptr<Command> MakeDetectCommand() {
    return std::make_unique<DetectCommand>();
}

}  // namespace tovra::cli
