#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/cli.h"
#include "cli/command.h"
#include "cli/command_options.h"
#include "cli/frame_check.h"
#include "cli/hex.h"
#include "cli/json_text.h"
#include "cli/module_session.h"
#include "cli/settings_view.h"
#include "cli/usage_error.h"
#include "cli/values.h"
#include "protocol/frame.h"
#include "protocol/units.h"
#include "serial/port_name.h"

namespace tovra::cli {

namespace {

// Where a port's write got to; what a summary and the JSON report.
enum class PortState {
    Waiting,
    Reading,
    Writing,    // the Write All is on its way
    Verifying,  // it was answered; reading back
    Verified,
    Written,  // with --no-verify
    DryRun,
    Failed,
    Interrupted,
};

struct PortResult {
    std::string port;
    std::optional<std::uint16_t> node_id;  // planned by --node-id-step or the change
    PortState state = PortState::Waiting;
    bool write_sent = false;  // a Write All went out: the module may hold new settings
    bool refused = false;     // the settings cannot be sent at all; nothing was written
    std::string error;
    std::string detail;  // why a write was not verified, when it was not asked for
    std::vector<Field> mismatched;
    bool have_settings = false;
    ModuleSettings before{};  // as the window would hold it after reading
    ModuleSettings target{};
    std::string frame;

    bool Ok() const {
        return state == PortState::Verified || state == PortState::Written ||
               state == PortState::DryRun;
    }
};

struct WritePlan {
    CheckedPortOptions port;
    SettingsChange change;
    bool verify = true;
    bool dry_run = false;
    bool batch = false;
    bool force = false;
};

// The fields read that make no sense to write back: codes outside their known values and
// a frequency outside the range the tool sets. Fields the change gives are replaced anyway.
std::vector<Field> ImplausibleFields(const ModuleSettings& read, const SettingsChange& change) {
    std::vector<Field> fields;
    for (const Field f : kFields) {
        if (!change.Gives(f) && !FieldPlausible(f, read)) {
            fields.push_back(f);
        }
    }
    return fields;
}

std::string ListFields(const std::vector<Field>& fields, const ModuleSettings& s) {
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        text += (i == 0 ? "" : ", ") + std::string(FieldName(fields[i])) + " " +
                FieldText(fields[i], s);
    }
    return text;
}

std::string ListOptions(const std::vector<Field>& fields) {
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        text += (i == 0 ? "" : ", ") + std::string(FieldOption(fields[i]));
    }
    return text;
}

// Why the settings read must not be written back, or nothing when they may.
std::optional<std::string> ImplausibleRead(const ModuleSettings& read, const SettingsChange& change,
                                           bool force) {
    std::vector<Field> fields = ImplausibleFields(read, change);
    if (std::find(fields.begin(), fields.end(), Field::Frequency) != fields.end()) {
        // A frequency the tool would never set is written only when given again.
        return "the module's frequency reads " + FieldText(Field::Frequency, read) +
               ", outside 140.00 to 990.00 MHz; give --frequency to write one. Nothing was "
               "written.";
    }
    if (fields.empty() || force) {
        return std::nullopt;
    }
    return "the settings read hold values outside their known codes (" + ListFields(fields, read) +
           "), which a bad line or a foreign module gives. Nothing "
           "was written: give " +
           ListOptions(fields) + ", or --force to write them back as read.";
}

bool UartChanged(const ModuleSettings& a, const ModuleSettings& b) {
    return a.McuBaudCode != b.McuBaudCode || a.McuParity != b.McuParity;
}

// The line the module's own UART will use after the write, when it is one we can set.
std::optional<LineSettings> LineOf(const ModuleSettings& s) {
    const auto baud = BaudFromMcuBaudCode(s.McuBaudCode);
    if (!baud || !KnownParity(s.McuParity)) {
        return std::nullopt;
    }
    return LineSettings{*baud, s.McuParity};
}

std::string MismatchText(const std::vector<Field>& fields, const ModuleSettings& wrote,
                         const ModuleSettings& read) {
    std::string s = "read back differs: ";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        s += (i == 0 ? "" : "; ") + std::string(FieldName(fields[i])) + " wrote " +
             FieldText(fields[i], wrote) + ", read " + FieldText(fields[i], read);
    }
    return s;
}

class PortWriter {
  public:
    PortWriter(const WritePlan& plan, RunContext& ctx, PortResult& result)
        : plan_(plan),
          console_(ctx.console),
          stop_(ctx.stop),
          before_verify_(ctx.before_verify),
          result_(result) {}

    void Run() {
        ModuleSession session(result_.port, console_, plan_.port.trace, stop_);
        if (!session.Open(plan_.port.line, plan_.port.timeout)) {
            Fail("cannot open: " + session.OpenError());
            return;
        }
        Enter(PortState::Reading, "reading");
        Reply reply = session.Request(BuildReadAllFrame(), Expect::Settings, plan_.port.timeout);
        if (reply.outcome != Outcome::Settings) {
            Fail("reading: " + DescribeFailure(reply, plan_.port.timeout), reply);
            return;
        }
        result_.before = AsWindowHolds(reply.decoded);
        result_.target = result_.before;
        SettingsChange change = plan_.change;
        if (result_.node_id) {
            change.node_id = result_.node_id;
        }
        ApplyChange(change, result_.target);
        result_.have_settings = true;
        const Frame23 frame = BuildWriteAllFrame(result_.target);
        result_.frame = FormatHex(frame);
        // Nothing is written from a read that makes no sense.
        if (const auto why = ImplausibleRead(result_.before, change, plan_.force)) {
            Fail(*why);
            return;
        }
        if (const auto why = UnsendableReason(result_.target)) {
            result_.refused = true;
            Fail(*why + " Nothing was written.");
            return;
        }
        // The line of a raw TCP port is the server's: it cannot follow the module's UART.
        const bool line_fixed = IsRawNetworkPortName(result_.port);
        if (line_fixed && UartChanged(result_.before, result_.target) && !plan_.force) {
            result_.refused = true;
            Fail(
                "the module's own speed or parity would change, but a socket:// port's line is "
                "set by its server and cannot follow: the module would answer nothing "
                "afterwards. Nothing was written; give --force to write it anyway.");
            return;
        }
        if (plan_.dry_run) {
            Enter(PortState::DryRun, "dry run, nothing written");
            return;
        }

        Enter(PortState::Writing, result_.node_id
                                      ? "writing node id " + std::to_string(*result_.node_id)
                                      : std::string("writing"));
        const bool uart_changes = UartChanged(result_.before, result_.target);
        result_.write_sent = true;
        reply = session.Request(frame, Expect::WriteReply, plan_.port.timeout);
        const bool answered =
            reply.outcome == Outcome::Settings || reply.outcome == Outcome::Acknowledged;
        // A module that takes its new UART setting at once may answer at the new speed, or
        // not at all; the read-back at the new speed then tells whether the write took.
        const bool maybe_switched = uart_changes && reply.outcome == Outcome::TimedOut;
        if (!answered && !(maybe_switched && plan_.verify)) {
            Fail("writing: " + DescribeFailure(reply, plan_.port.timeout), reply);
            return;
        }
        if (!plan_.verify) {
            Enter(PortState::Written, "written (not verified)");
            return;
        }
        if (line_fixed && uart_changes) {
            result_.detail = "the server's line cannot follow the module's new speed and parity";
            Enter(PortState::Written, "written (not verified: " + result_.detail + ")");
            return;
        }

        Enter(PortState::Verifying, "verifying");
        if (before_verify_) {
            before_verify_(result_.port);
        }
        reply = session.Request(BuildReadAllFrame(), Expect::Settings, plan_.port.timeout);
        if (reply.outcome == Outcome::TimedOut && uart_changes) {
            if (const auto line = LineOf(result_.target); line && session.SetLine(*line)) {
                Progress("verifying at the module's new speed and parity");
                reply = session.Request(BuildReadAllFrame(), Expect::Settings, plan_.port.timeout);
            }
        }
        if (reply.outcome != Outcome::Settings) {
            Fail("verifying: " + DescribeFailure(reply, plan_.port.timeout), reply);
            return;
        }
        result_.mismatched = DifferentFields(result_.target, reply.decoded);
        if (!result_.mismatched.empty()) {
            Fail(MismatchText(result_.mismatched, result_.target, reply.decoded));
            return;
        }
        Enter(PortState::Verified, "written and verified");
    }

    void Fail(const std::string& error) {
        result_.state = PortState::Failed;
        result_.error = error;
        Progress("failed: " + error);
    }

  private:
    // A failed request, or one the run's stop cut short: then the port is interrupted, and
    // what it says depends on whether the module may already hold the new settings.
    void Fail(const std::string& error, const Reply& reply) {
        if (reply.outcome != Outcome::Interrupted) {
            Fail(error);
            return;
        }
        result_.state = PortState::Interrupted;
        result_.error = result_.write_sent
                            ? "interrupted after the Write All was sent; not verified"
                            : "interrupted before writing; nothing was written";
        Progress(result_.error);
    }

    void Enter(PortState state, const std::string& step) {
        result_.state = state;
        Progress(step);
    }

    void Progress(const std::string& step) {
        if (!plan_.batch) {
            return;
        }
        const std::string line = result_.port + ": " + step + "\n";
        // With --json, standard output carries the JSON only.
        if (plan_.port.json) {
            console_.Err(line);
        } else {
            console_.Out(line);
        }
    }

    const WritePlan& plan_;
    Console& console_;
    const StopSource& stop_;
    const std::function<void(const std::string&)>& before_verify_;
    PortResult& result_;
};

const char* StateKey(PortState state) {
    switch (state) {
        case PortState::Verified:
            return "verified";
        case PortState::Written:
            return "written";
        case PortState::DryRun:
            return "dry_run";
        case PortState::Interrupted:
            return "interrupted";
        case PortState::Failed:
            return "failed";
        case PortState::Waiting:
        case PortState::Reading:
        case PortState::Writing:
        case PortState::Verifying:
            break;
    }
    return "failed";  // a port the run never finished
}

nlohmann::ordered_json ResultJson(const PortResult& r, bool dry_run) {
    nlohmann::ordered_json j{{"port", r.port},
                             {"ok", r.Ok()},
                             {"state", StateKey(r.state)},
                             {"write_sent", r.write_sent},
                             {"dry_run", dry_run}};
    j["error"] = r.Ok() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(r.error);
    if (r.have_settings) {
        nlohmann::ordered_json changes = nlohmann::ordered_json::object();
        for (const Field f : DifferentFields(r.before, r.target)) {
            changes[std::string(FieldKey(f))] = {{"from", FieldJson(f, r.before)},
                                                 {"to", FieldJson(f, r.target)}};
        }
        j["changes"] = changes;
        j["frame"] = r.frame;
    }
    nlohmann::ordered_json mismatched = nlohmann::ordered_json::array();
    for (const Field f : r.mismatched) {
        mismatched.push_back(std::string(FieldKey(f)));
    }
    j["mismatched"] = mismatched;
    return j;
}

std::string SinglePortText(const PortResult& r, const WritePlan& plan) {
    std::string text;
    if (r.have_settings) {
        if (plan.dry_run) {
            text += "Dry run on " + r.port + ", nothing written:\n" +
                    ChangeTable(r.before, r.target, true) + "Frame: " + r.frame + "\n";
            return text;
        }
        const std::string changes = ChangeTable(r.before, r.target, false);
        if (!r.write_sent) {
            // Stopped before writing: the table shows what was planned, not what happened.
            text += changes.empty() ? "" : "Planned for " + r.port + ", not written:\n" + changes;
        } else {
            text += changes.empty() ? "No field changes on " + r.port +
                                          "; the same settings are written again.\n"
                                    : "Changes on " + r.port + ":\n" + changes;
        }
    }
    if (r.Ok()) {
        text += r.state == PortState::Verified ? "Written; read back and verified.\n"
                : r.state == PortState::Written
                    ? "Written (not verified" + (r.detail.empty() ? "" : ": " + r.detail) + ").\n"
                    : "";
    }
    return text;
}

std::string SummaryTable(const std::vector<PortResult>& results, bool dry_run) {
    std::size_t width = 4;
    for (const PortResult& r : results) {
        width = std::max(width, r.port.size());
    }
    auto pad = [](std::string s, std::size_t w) {
        s.resize(std::max(w, s.size()), ' ');
        return s;
    };
    std::string text = pad("PORT", width + 2) + pad("NODE ID", 9) + "RESULT\n";
    for (const PortResult& r : results) {
        const std::string node = r.have_settings ? FieldText(Field::NodeId, r.target)
                                 : r.node_id     ? std::to_string(*r.node_id)
                                                 : "-";
        const std::string outcome = r.state == PortState::Interrupted ? r.error
                                    : !r.Ok()                         ? "failed: " + r.error
                                    : dry_run                         ? "dry run"
                                                                      : "ok";
        text += pad(r.port, width + 2) + pad(node, 9) + outcome + "\n";
    }
    return text;
}

class WriteCommand : public Command {
  public:
    CLI::App* Register(CLI::App& app) override {
        CLI::App* sub = app.add_subcommand(
            "write", "Read the module, apply the given fields, write, read back and compare");
        ports_.Add(*sub, true);
        settings_.Add(*sub);
        sub->add_flag("--no-verify", no_verify_, "Do not read back after writing");
        sub->add_flag("--dry-run", dry_run_,
                      "Read the module and show the change and the frame; write nothing");
        sub->add_flag("--force", force_,
                      "Write back values read outside their known codes (spreading factor, "
                      "mode, bandwidth, power, module baud and parity) as they are");
        step_option_ = sub->add_option("--node-id-step", step_,
                                       "Node ids start, start+K, ... for the ports in order")
                           ->type_name("K");
        return sub;
    }

    int Run(RunContext& ctx) override {
        WritePlan plan;
        plan.port = Check(ports_);
        plan.change = Check(settings_);
        plan.verify = !no_verify_;
        plan.dry_run = dry_run_;
        plan.force = force_;
        plan.batch = plan.port.ports.size() > 1;
        std::optional<std::uint16_t> step;
        if (step_option_->count() > 0) {
            step = ParseNodeIdStep(step_, "--node-id-step");
        }
        if (plan.change.Empty()) {
            throw UsageError(
                "write: nothing to change; give a settings option (--frequency, --power, ...) "
                "or --profile");
        }

        std::vector<PortResult> results(plan.port.ports.size());
        for (std::size_t i = 0; i < results.size(); ++i) {
            results[i].port = plan.port.ports[i];
            results[i].node_id = plan.change.node_id;
        }
        if (step) {
            if (!plan.change.node_id) {
                throw UsageError(
                    "--node-id-step: needs the first node id, from --node-id or node_id in "
                    "the profile");
            }
            const long long last =
                *plan.change.node_id + static_cast<long long>(*step) * (results.size() - 1);
            if (last > 65535) {
                throw UsageError("--node-id-step: " + std::to_string(results.size()) +
                                 " ports from node id " + std::to_string(*plan.change.node_id) +
                                 " in steps of " + std::to_string(*step) + " run to " +
                                 std::to_string(last) + "; node ids go from 0 to 65535");
            }
            for (std::size_t i = 0; i < results.size(); ++i) {
                results[i].node_id = static_cast<std::uint16_t>(*plan.change.node_id + *step * i);
            }
        }

        // Settings the module could never receive are refused before any port is opened, as
        // far as the values given decide them; the module's own values are judged later.
        for (const PortResult& r : results) {
            SettingsChange change = plan.change;
            std::vector<Field> given = change.GivenFields();
            if (r.node_id) {
                change.node_id = r.node_id;
                if (!change.Gives(Field::NodeId)) {
                    given.push_back(Field::NodeId);
                }
            }
            ModuleSettings planned = InitialWindowSettings();
            ApplyChange(change, planned);
            if (const auto why = UnsendableReason(planned, given)) {
                throw UsageError((plan.batch ? r.port + ": " : std::string()) + *why);
            }
        }

        // Everything is checked; only now is any port opened.
        auto write_one = [&plan, &ctx](PortResult& result) {
            PortWriter writer(plan, ctx, result);
            try {
                writer.Run();
            } catch (const std::exception& e) {
                writer.Fail(std::string("internal error: ") + e.what());
            }
        };
        if (plan.batch) {
            std::vector<std::thread> threads;
            threads.reserve(results.size());
            for (PortResult& r : results) {
                try {
                    threads.emplace_back(write_one, std::ref(r));
                } catch (const std::system_error&) {
                    // Out of threads: this port is not touched; the others go on.
                    r.state = PortState::Failed;
                    r.error = "not written: no thread could be started for it";
                }
            }
            for (std::thread& t : threads) {
                t.join();
            }
        } else {
            write_one(results.front());
        }

        const bool all_ok =
            std::all_of(results.begin(), results.end(), [](const PortResult& r) { return r.Ok(); });
        if (plan.port.json) {
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (const PortResult& r : results) {
                list.push_back(ResultJson(r, plan.dry_run));
            }
            ctx.console.Out(JsonText(list, 2) + "\n");
        } else if (plan.batch) {
            std::string text;
            if (plan.dry_run) {
                for (const PortResult& r : results) {
                    if (r.have_settings) {
                        text += SinglePortText(r, plan);
                    }
                }
            }
            ctx.console.Out(text + SummaryTable(results, plan.dry_run));
        } else {
            ctx.console.Out(SinglePortText(results.front(), plan));
        }
        if (!plan.batch && !results.front().Ok()) {
            ctx.console.Error(results.front().port + ": " + results.front().error);
            if (results.front().refused) {
                return kExitUsage;  // nothing was written: the settings cannot be sent
            }
        }
        return all_ok ? kExitOk : kExitDevice;
    }

  private:
    PortOptions ports_;
    SettingsOptions settings_;
    bool no_verify_ = false;
    bool dry_run_ = false;
    bool force_ = false;
    std::string step_;
    CLI::Option* step_option_ = nullptr;
};

}  // namespace

std::unique_ptr<Command> MakeWriteCommand() {
    return std::make_unique<WriteCommand>();
}

}  // namespace tovra::cli
