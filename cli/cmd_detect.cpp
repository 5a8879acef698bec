#include <algorithm>
#include <cmath>
#include <cstdio>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli/command.h"
#include "cli/command_options.h"
#include "cli/line_detect.h"
#include "cli/settings_view.h"
#include "cli/usage_error.h"
#include "fleet/json_text.h"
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
            ctx.console.Error("cannot open " + session.Port() + ": " + session.OpenError());
            return kExitDevice;
        }
        const DetectOutcome found = DetectLine(
            session, o.line,
            o.timeout_given ? std::optional<std::chrono::milliseconds>(o.timeout) : std::nullopt);
        if (found.line) {
            Report(ctx, session.Port(), *found.line, o.json);
            return kExitOk;
        }
        if (!found.error.empty()) {
            ctx.console.Error(session.Port() + ": " + found.error);
            return kExitDevice;
        }
        ctx.console.Error(session.Port() + ": no answer at any speed and parity" +
                          (found.stray && o.timeout_given
                               ? " (a reply came after its try had ended: try a longer --timeout)"
                               : ""));
        return kExitDevice;
    }

  private:
    static void Report(RunContext& ctx, const std::string& port, const LineSettings& line,
                       bool json) {
        const std::string parity = ParityName(static_cast<std::uint8_t>(line.parity));
        if (json) {
            ctx.console.Out(JsonText(nlohmann::ordered_json{
                                {"port", port}, {"baud", line.baud}, {"parity", parity}}) +
                            "\n");
        } else {
            ctx.console.Out("The module on " + port + " answers at " + std::to_string(line.baud) +
                            " baud, parity " + parity + ".\nUse: --baud " +
                            std::to_string(line.baud) + " --parity " + parity + "\n");
        }
    }

    PortOptions options_;
};

}  // namespace

std::unique_ptr<Command> MakeDetectCommand() {
    return std::make_unique<DetectCommand>();
}

}  // namespace tovra::cli
