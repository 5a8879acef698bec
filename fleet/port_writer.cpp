#include "fleet/port_writer.h"

#include <algorithm>
#include <optional>

#include "fleet/module_session.h"
#include "protocol/frame.h"
#include "protocol/units.h"
#include "serial/port_name.h"
#include "settings/frame_check.h"
#include "settings/hex.h"
#include "settings/settings_fields.h"

namespace tovra {

namespace {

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
    const auto parity = ParityFromCode(s.McuParity);
    if (!baud || !parity) {
        return std::nullopt;
    }
    return LineSettings{*baud, *parity};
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

}  // namespace

PortWriter::PortWriter(const WritePlan& plan, const WriteHooks& hooks, PortResult& result,
                       WriteGate gate)
    : plan_(plan), hooks_(hooks), result_(result), gate_(std::move(gate)) {}

void PortWriter::Run() {
    ModuleSession session(result_.port, hooks_.diagnostics, plan_.port.trace, hooks_.stop);
    if (!session.Open(plan_.port.line, plan_.port.timeout)) {
        // A stop ends a connect or a server's negotiation at once: nothing was written.
        if (hooks_.stop.Requested()) {
            Fail("", Reply{Outcome::Interrupted, {}, {}});
        } else {
            Fail("cannot open: " + session.OpenError(), WriteFailure::CannotOpen);
        }
        return;
    }
    result_.opened = true;
    Enter(PortState::Reading, "reading");
    Reply reply = session.Request(BuildReadAllFrame(), Expect::Settings, plan_.port.timeout);
    if (reply.outcome != Outcome::Settings) {
        Fail("reading: " + DescribeFailure(reply, plan_.port.timeout), reply);
        return;
    }
    result_.read = reply.decoded;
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
        Fail(*why, WriteFailure::ImplausibleRead);
        return;
    }
    if (const auto why = UnsendableReason(result_.target)) {
        result_.refused = true;
        Fail(*why + " Nothing was written.", WriteFailure::Unsendable);
        return;
    }
    // The line of a raw TCP port is the server's: it cannot follow the module's UART.
    const bool line_fixed = IsRawNetworkPortName(result_.port);
    if (line_fixed && UartChanged(result_.before, result_.target) && !plan_.force) {
        result_.refused = true;
        Fail(
            "the module's own speed or parity would change, but a socket:// port's line is "
            "set by its server and cannot follow: the module would answer nothing "
            "afterwards. Nothing was written; give --force to write it anyway.",
            WriteFailure::LineCannotFollow);
        return;
    }
    if (plan_.dry_run) {
        Enter(PortState::DryRun, "dry run, nothing written");
        return;
    }

    if (gate_) {
        if (const auto why = gate_(result_)) {
            Fail(*why, WriteFailure::Declined);
            return;
        }
    }
    if (hooks_.stop.Requested()) {
        Fail("", Reply{Outcome::Interrupted, {}, {}});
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
    result_.write_answered = answered;
    // A module that takes its new UART setting at once may answer at the new speed, or
    // not at all; only a read-back at the new speed can then tell whether the write took.
    // Without one (not asked for, or a line that cannot follow) nothing proves it did.
    const bool maybe_switched = uart_changes && reply.outcome == Outcome::TimedOut;
    if (!answered && !(maybe_switched && plan_.verify && !line_fixed)) {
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
    if (hooks_.before_verify) {
        hooks_.before_verify(result_.port);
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
    result_.after = reply.decoded;
    result_.have_after = true;
    result_.mismatched = DifferentFields(result_.target, reply.decoded);
    if (!result_.mismatched.empty()) {
        Fail(MismatchText(result_.mismatched, result_.target, reply.decoded),
             WriteFailure::Mismatch);
        return;
    }
    Enter(PortState::Verified, "written and verified");
}

void PortWriter::Fail(const std::string& error, WriteFailure failure) {
    result_.state = PortState::Failed;
    result_.error = error;
    result_.failure = failure;
    Progress("failed: " + error);
}

// A failed request, or one the run's stop cut short: then the port is interrupted, and
// what it says depends on whether the module may already hold the new settings.
void PortWriter::Fail(const std::string& error, const Reply& reply) {
    if (reply.outcome != Outcome::Interrupted) {
        Fail(error, reply.outcome == Outcome::TimedOut ? WriteFailure::TimedOut
                                                       : WriteFailure::RequestFailed);
        return;
    }
    result_.state = PortState::Interrupted;
    result_.failure = WriteFailure::Interrupted;
    result_.error = result_.write_sent ? "interrupted after the Write All was sent; not verified"
                                       : "interrupted before writing; nothing was written";
    Progress(result_.error);
}

void PortWriter::Enter(PortState state, const std::string& step) {
    result_.state = state;
    Progress(step);
}

void PortWriter::Progress(const std::string& step) {
    if (hooks_.progress) {
        hooks_.progress(result_, step);
    }
}

WriteOutcome OutcomeOf(const PortResult& r) {
    switch (r.state) {
        case PortState::Verified:
            return {"ok", "written and verified"};
        case PortState::Written:
            return {"not verified",
                    "answered; not read back" +
                        (r.detail.empty() ? std::string(" (as asked)") : ": " + r.detail)};
        case PortState::Interrupted:
            return {"interrupted", r.error};
        case PortState::Failed:
            return {r.write_sent && !r.write_answered ? "no reply" : "failed", r.error};
        case PortState::DryRun:
        case PortState::Waiting:
        case PortState::Reading:
        case PortState::Writing:
        case PortState::Verifying:
            break;
    }
    return {"failed", r.error.empty() ? std::string("not finished") : r.error};
}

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

}  // namespace tovra
