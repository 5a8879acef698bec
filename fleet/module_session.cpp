#include "fleet/module_session.h"

#include <algorithm>
#include <utility>

#include "fleet/trace.h"
#include "serial/port_name.h"
#include "serial/wait_time.h"

namespace tovra {

namespace {
const char* TraceTag(QDSerial::Direction d) {
    switch (d) {
        case QDSerial::Direction::Sent:
            return "TX";
        case QDSerial::Direction::Received:
            return "RX";
        case QDSerial::Direction::Echo:
            return "RX echo";
        case QDSerial::Direction::Unpaired:
            return "RX unpaired";
    }
    return "RX";
}
}  // namespace

ModuleSession::ModuleSession(std::string port, Diagnostics& diagnostics, bool trace,
                             const StopSource& stop)
    : port_(std::move(port)),
      diagnostics_(diagnostics),
      stop_(stop),
      queue_(RegisterWindowMessage(kReplyMessageName), stop),
      stop_opening_(stop, [this] { link_.StopOpening(); }) {
    link_.SetNotifyTarget(&queue_, RegisterWindowMessage(kReplyMessageName));
    if (trace) {
        link_.SetFrameObserver([this](QDSerial::Direction d, std::span<const std::uint8_t> f) {
            diagnostics_.Note(TraceLine(std::chrono::system_clock::now(), port_, TraceTag(d), f));
        });
    }
}

ModuleSession::~ModuleSession() = default;

bool ModuleSession::Open(const LineSettings& line, std::chrono::milliseconds timeout) {
    if (stop_.Requested()) {
        return false;  // OpenError says why
    }
    if (IsRawNetworkPortName(port_) && line != LineSettings{}) {
        diagnostics_.Note("tovra-rf: note: " + port_ +
                          ": a socket:// port has the speed and parity its server sets; --baud and "
                          "--parity are not applied (rfc2217:// ports take them).\n");
    }
    link_.SetOpenTimeout(timeout);
    return link_.Open(port_, line.baud, line.parity) && link_.IsOpen();
}

bool ModuleSession::SetLine(const LineSettings& line) {
    return link_.SetState(line.baud, line.parity);
}

std::string ModuleSession::OpenError() const {
    if (stop_.Requested()) {
        return "interrupted";
    }
    const SerialError e = link_.LastError();
    if (e.message.empty()) {
        return SerialErrorKindName(e.kind);
    }
    return e.message;
}

Reply ModuleSession::Request(std::span<const std::uint8_t> frame, Expect expect,
                             std::chrono::milliseconds timeout) {
    Reply reply;
    if (stop_.Requested()) {
        reply.outcome = Outcome::Interrupted;
        return reply;
    }
    if (lost_) {
        reply.outcome = Outcome::PortLost;
        return reply;
    }
    // Whatever arrived before this request does not answer it.
    queue_.Clear();
    if (!link_.WriteFrame(frame)) {
        reply.outcome = Outcome::SendFailed;
        reply.detail = link_.LastError().message;
        return reply;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout + link_.LinkRoundTrip();
    // The link posts good replies only when they answer the last request written.
    while (const auto code = queue_.WaitUntil(deadline)) {
        switch (*code) {
            case kNotifyGood:
                // The copy is taken now, so a later reply cannot change it under us.
                reply.decoded = link_.TakeDecoded();
                reply.outcome = expect == Expect::Version ? Outcome::Version : Outcome::Settings;
                return reply;
            case kNotifyAcknowledged:
                reply.outcome = Outcome::Acknowledged;
                return reply;
            case kNotifyChecksumError:
                reply.outcome = Outcome::ChecksumError;
                return reply;
            case kNotifyPortLost:
                lost_ = true;
                reply.outcome = Outcome::PortLost;
                return reply;
            default:
                break;
        }
    }
    reply.outcome = stop_.Requested() ? Outcome::Interrupted : Outcome::TimedOut;
    return reply;
}

ModuleSession::Settled ModuleSession::SettleLine(std::chrono::milliseconds quiet,
                                                 std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const auto give_up = Clock::now() + limit;
    const std::uint64_t at_start = link_.BytesReceived();
    std::uint64_t seen = at_start;
    auto quiet_since = Clock::now();
    Settled settled;
    for (;;) {
        const auto now = Clock::now();
        if (now - quiet_since >= quiet || now >= give_up) {
            settled.quiet = now - quiet_since >= quiet;
            break;
        }
        const auto next = std::min(quiet_since + quiet, give_up);
        if (stop_.WaitUntil(std::min(next, now + std::chrono::milliseconds(5)))) {
            break;
        }
        const std::uint64_t count = link_.BytesReceived();
        if (count != seen) {
            seen = count;
            quiet_since = Clock::now();
        }
    }
    queue_.Clear();
    settled.heard = seen != at_start;
    return settled;
}

std::string DescribeFailure(const Reply& reply, std::chrono::milliseconds timeout) {
    switch (reply.outcome) {
        case Outcome::Settings:
        case Outcome::Version:
            return "ok";
        case Outcome::Acknowledged:
            return "the module answered without its settings";
        case Outcome::ChecksumError:
            return "the reply failed its checksum";
        case Outcome::TimedOut:
            return "no reply within " + SecondsText(timeout) + " s";
        case Outcome::PortLost:
            return "the port was lost (adapter unplugged?)";
        case Outcome::SendFailed:
            return reply.detail.empty() ? "the request could not be sent"
                                        : "the request could not be sent: " + reply.detail;
        case Outcome::Interrupted:
            return "interrupted";
    }
    return "failed";
}

}  // namespace tovra
