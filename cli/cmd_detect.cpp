#include <algorithm>
#include <cmath>
#include <cstdio>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli/command.h"
#include "cli/command_options.h"
#include "cli/json_text.h"
#include "cli/module_session.h"
#include "cli/settings_view.h"
#include "cli/usage_error.h"
#include "protocol/frame.h"
#include "protocol/units.h"
#include "serial/port_name.h"

namespace tovra::cli {

namespace {

using std::chrono::milliseconds;

// A module answers within this of the request's last byte reaching it. A module slower than
// that is not taken at a wrong setting (see TrySetting); a second, slower pass finds it.
constexpr milliseconds kAnswerMargin{25};
constexpr milliseconds kSlowAnswerMargin{1500};
// The line counts as quiet after this long without a byte...
constexpr milliseconds kQuiet{15};
// ...and a line that never goes quiet (noise, a module that chatters) is not waited for
// longer than this before the next setting is tried.
constexpr milliseconds kQuietLimit{500};

// Time for a Read All and its reply to cross the line at this setting: 23 bytes each way,
// 10 bits a byte, 11 with parity.
milliseconds WireTime(const LineSettings& line) {
    const double bits = line.parity == 0 ? 10.0 : 11.0;
    const double ms = 2.0 * kSettingsFrameSize * bits * 1000.0 / line.baud;
    return milliseconds(static_cast<long long>(std::ceil(ms)));
}

// The speeds and parities to try: the given line first, then parity none at every speed
// (9600 first), then odd, then even.
std::vector<LineSettings> Candidates(const LineSettings& first) {
    std::vector<unsigned> speeds{9600};
    for (const unsigned b : kBaudRates) {
        if (b != 9600) {
            speeds.push_back(b);
        }
    }
    std::vector<LineSettings> order{first};
    for (unsigned parity = 0; parity < kParityNames.size(); ++parity) {
        for (const unsigned baud : speeds) {
            if (baud != first.baud || parity != first.parity) {
                order.push_back({baud, parity});
            }
        }
    }
    return order;
}

enum class Try { Found, Nothing, Failed };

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
        const std::vector<LineSettings> candidates = Candidates(o.line);
        // A pass with the short margin first; a module that answered only after a try had
        // ended leaves a stray reply behind, and the slow pass then gives it time.
        const std::vector<milliseconds> margins =
            o.timeout_given ? std::vector<milliseconds>{o.timeout}
                            : std::vector<milliseconds>{kAnswerMargin, kSlowAnswerMargin};
        bool first_try = true;
        for (const milliseconds margin : margins) {
            stray_ = false;
            for (const LineSettings& line : candidates) {
                const Try t = TrySetting(session, line, margin, o, ctx, first_try);
                first_try = false;
                if (t == Try::Found) {
                    Report(ctx, session.Port(), line, o.json);
                    return kExitOk;
                }
                if (t == Try::Failed) {
                    return kExitDevice;
                }
            }
            if (!stray_) {
                break;  // silence throughout: waiting longer finds nothing either
            }
        }
        ctx.console.Error(session.Port() + ": no answer at any speed and parity" +
                          (stray_ && o.timeout_given
                               ? " (a reply came after its try had ended: try a longer --timeout)"
                               : ""));
        return kExitDevice;
    }

  private:
    // One setting: the line is quiet and holds nothing from earlier tries before it is
    // changed, a Read All is sent, and a reply within the time the exchange takes at this
    // speed is confirmed with a second Read All before the setting is believed.
    Try TrySetting(ModuleSession& session, const LineSettings& line, milliseconds margin,
                   const CheckedPortOptions& o, RunContext& ctx, bool first_try) {
        if (!first_try) {
            // Bytes that come in now answer an earlier try: a module slower than its try.
            stray_ = session.SettleLine(kQuiet, kQuietLimit).heard || stray_;
            if (!session.SetLine(line)) {
                return Try::Nothing;  // a speed this port cannot take
            }
        }
        const milliseconds timeout = o.timeout_given ? o.timeout : WireTime(line) + margin;
        for (int confirmations = 0; confirmations < 2; ++confirmations) {
            const Reply reply = session.Request(BuildReadAllFrame(), Expect::Settings, timeout);
            switch (reply.outcome) {
                case Outcome::Settings:
                    break;
                case Outcome::PortLost:
                case Outcome::SendFailed:
                case Outcome::Interrupted:
                    ctx.console.Error(session.Port() + ": " + DescribeFailure(reply, timeout));
                    return Try::Failed;
                default:
                    // Silence, or garbage from a wrong setting. A reply that only the
                    // confirmation missed was late, or belonged to an earlier try.
                    stray_ = stray_ || confirmations > 0 || reply.outcome != Outcome::TimedOut;
                    return Try::Nothing;
            }
            if (confirmations == 0) {
                // What answered may have been a late reply to an earlier try: let the line
                // settle and ask again at this setting.
                stray_ = session.SettleLine(kQuiet, kQuietLimit).heard || stray_;
            }
        }
        return Try::Found;
    }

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
    bool stray_ = false;  // something answered in this pass, but not where it was asked
};

}  // namespace

std::unique_ptr<Command> MakeDetectCommand() {
    return std::make_unique<DetectCommand>();
}

}  // namespace tovra::cli
