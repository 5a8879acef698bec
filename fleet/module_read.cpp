#include "fleet/module_read.h"

#include "protocol/frame.h"
#include "serial/port_name.h"
#include "settings/byte_text.h"

namespace tovra {

ModuleRead ReadModule(const std::string& port, const PortAccess& access, Diagnostics& diagnostics,
                      const StopSource& stop) {
    ModuleRead read;
    ModuleSession session(port, diagnostics, access.trace, stop);
    if (!session.Open(access.line, access.timeout)) {
        read.error = "cannot open " + Printable(port) + ": " + session.OpenError();
        return read;
    }
    read.reply = session.Request(BuildReadAllFrame(), Expect::Settings, access.timeout);
    if (read.reply.outcome != Outcome::Settings) {
        read.error = Printable(port) + ": " + DescribeFailure(read.reply, access.timeout);
        read.hint = FailureHint(read.reply, Printable(port));
        return read;
    }
    read.settings = read.reply.decoded;
    return read;
}

std::string FailureHint(const Reply& reply, const std::string& port) {
    const bool raw_tcp = IsRawNetworkPortName(port);
    switch (reply.outcome) {
        case Outcome::TimedOut:
            if (raw_tcp) {
                return "  The request went out and nothing came back. Check that the server's "
                       "line has the module's speed and parity, the wiring (TX to RX, RX to TX, "
                       "ground) and the module's power.\n";
            }
            // A wrong speed or parity is the most common cause, and detect finds it.
            return "  The request went out and nothing came back. Most often the line's speed "
                   "or parity is not the module's: 'tovra-rf detect --port " +
                   port +
                   "' tries them all. Otherwise check the wiring (TX to RX, RX to TX, ground) "
                   "and the module's power.\n";
        case Outcome::ChecksumError:
            return "  Bytes came back damaged: a wrong parity, a noisy or long line, or a "
                   "missing ground. " +
                   (raw_tcp ? std::string("Check the server's line settings.")
                            : "'tovra-rf detect --port " + port +
                                  "' finds the speed and parity that answer.") +
                   "\n";
        default:
            return {};
    }
}

}  // namespace tovra
