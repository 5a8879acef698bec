#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "fleet/diagnostics.h"
#include "fleet/notification_queue.h"
#include "fleet/stop_source.h"
#include "link/qd_serial.h"
#include "protocol/module_settings.h"
#include "serial/parity.h"

namespace tovra {

// The computer side of the line.
struct LineSettings {
    unsigned baud = 9600;
    Parity parity = Parity::None;
    bool operator==(const LineSettings&) const = default;
};

// What a request is answered with, as far as the command cares.
enum class Expect {
    Settings,    // Read All: a reply carrying the settings block
    WriteReply,  // Write All: any good reply
    Version,     // a version request: a version reply
};

enum class Outcome {
    Settings,      // a good reply with the settings block
    Version,       // a good version reply
    Acknowledged,  // a good reply without settings
    ChecksumError,
    TimedOut,
    PortLost,
    SendFailed,
    Interrupted,  // the run was asked to stop
};

struct Reply {
    Outcome outcome = Outcome::TimedOut;
    ModuleSettings decoded{};  // the link's copy taken with the notification
    std::string detail;        // why sending failed
};

// One module on one port: owns the link and its notification queue, sends a request and
// waits for the reply that answers it. The link pairs replies with requests and passes
// over the line's echo; every wait ends when the stop source is requested.
class ModuleSession {
  public:
    ModuleSession(std::string port, Diagnostics& diagnostics, bool trace, const StopSource& stop);
    ~ModuleSession();
    ModuleSession(const ModuleSession&) = delete;
    ModuleSession& operator=(const ModuleSession&) = delete;

    // False with OpenError() saying why. A port on another host has `timeout` to connect
    // and agree on the line; a stop ends that wait at once.
    bool Open(const LineSettings& line, std::chrono::milliseconds timeout);
    bool SetLine(const LineSettings& line);
    std::string OpenError() const;
    const std::string& Port() const { return port_; }

    // Sends frame and waits up to timeout, plus the round trip to a port on another host,
    // for the reply that answers it.
    Reply Request(std::span<const std::uint8_t> frame, Expect expect,
                  std::chrono::milliseconds timeout);

    // What the line has shown of its echo so far.
    LineEcho Echo() const { return link_.Echo(); }
    // Waits until no byte has arrived for `quiet`, at most until `limit` has passed, then
    // forgets every notification so far: what arrived belongs to earlier requests.
    struct Settled {
        bool quiet = false;  // false: the line never went quiet, or a stop was requested
        bool heard = false;  // bytes arrived meanwhile: a late reply, or noise
    };
    Settled SettleLine(std::chrono::milliseconds quiet, std::chrono::milliseconds limit);

  private:
    std::string port_;
    Diagnostics& diagnostics_;
    const StopSource& stop_;
    NotificationQueue queue_;
    Channel<QDSerial> link_;  // after the queue: closed first, while the queue still exists
    // Ends an open that waits for a network server when the run is stopped; before the
    // link in destruction.
    StopSource::Subscription stop_opening_;
    bool lost_ = false;
};

// A sentence for a failed reply: "no reply within 3 s", ...
std::string DescribeFailure(const Reply& reply, std::chrono::milliseconds timeout);

}  // namespace tovra
