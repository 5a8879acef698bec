#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "serial/cx_serial.h"

namespace tovra {

// One way of reaching a port, behind the channel: the OS's serial device, or a serial port
// on another host through a network server. The channel's shared logic (open order,
// chunked writing with bounded retries, the reader thread) calls these; each transport
// only translates them. Internal to serial/.
class PortTransport {
  public:
    enum class IoResult { Ok, TimedOut, Failed, Gone };
    // Where failures are reported: the channel's LastError. Callable from any thread.
    using ErrorSink = std::function<void(SerialErrorKind, std::string)>;
    // Hands received bytes to the channel, in order; reader thread only.
    using Deliver = std::function<void(const std::uint8_t*, std::size_t)>;

    explicit PortTransport(ErrorSink errors) : errors_(std::move(errors)) {}
    virtual ~PortTransport() = default;
    PortTransport(const PortTransport&) = delete;
    PortTransport& operator=(const PortTransport&) = delete;

    // Exclusive open, both directions purged. False with the error reported.
    virtual bool Open(const std::string& port) = 0;
    // Speed and parity (8 data bits, 1 stop bit, no flow control); checked by the caller.
    virtual bool Configure(unsigned baud, unsigned parity) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Hands bytes to the port, waiting at most the channel's chunk time-out; sent counts
    // what went out, also when the result is not Ok.
    virtual IoResult WriteChunk(const std::uint8_t* data, std::size_t size, std::size_t& sent) = 0;
    // Whatever the reader waits on besides the port, and the stop signal.
    virtual bool PrepareReader() = 0;
    virtual void SignalStop() = 0;
    // The reader thread's body: sleeps until bytes arrive or the stop is signalled, hands
    // bytes to deliver. True when it ended because the port went away.
    virtual bool ReadLoop(const Deliver& deliver) = 0;
    virtual void ReleaseReader() = 0;
    // The time a request and its answer take to cross the link to the port and back,
    // measured at open: zero for a local port.
    virtual std::chrono::milliseconds RoundTrip() const { return {}; }
    // How long Open may wait for the other side (a network server); local ports ignore it.
    virtual void SetOpenTimeout(std::chrono::milliseconds) {}

  protected:
    void SetError(SerialErrorKind kind, std::string message) const {
        errors_(kind, std::move(message));
    }

  private:
    ErrorSink errors_;
};

// The OS's serial ports: made by the backend CMake picks (cx_serial_posix.cpp or
// cx_serial_win32.cpp).
std::unique_ptr<PortTransport> MakeLocalTransport(PortTransport::ErrorSink errors);
// Ports reached over TCP: "rfc2217://HOST:PORT" and "socket://HOST:PORT".
std::unique_ptr<PortTransport> MakeNetworkTransport(PortTransport::ErrorSink errors);

}  // namespace tovra
