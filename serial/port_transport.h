#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "serial/parity.h"
#include "serial/serial_error.h"
#include "serial/transport_registry.h"

namespace tovra {

// One way of reaching a port, behind the channel: the OS's serial device, or a serial port
// on another host through a network server. The channel's shared logic (open order,
// chunked writing with bounded retries, the reader thread) calls these; each transport
// only translates them. Internal to serial/ and to tests that hand the channel a fake.
class PortTransport {
  public:
    // Bytes per write and per read; the OS queues are asked for the same.
    static constexpr std::size_t kChunkSize = 1024;
    // How long one chunk may take to go out.
    static constexpr int kChunkTimeoutMs = 1000;
    // Consecutive time-outs or errors per chunk before a write gives up.
    static constexpr int kMaxChunkAttempts = 3;

    enum class IoResult { Ok, TimedOut, Failed, Gone };
    using ErrorSink = TransportErrorSink;
    // Hands received bytes to the channel, in order; reader thread only.
    using Deliver = std::function<void(const std::uint8_t*, std::size_t)>;

    explicit PortTransport(ErrorSink errors) : errors_(std::move(errors)) {}
    virtual ~PortTransport() = default;
    PortTransport(const PortTransport&) = delete;
    PortTransport& operator=(const PortTransport&) = delete;

    // Exclusive open, both directions purged. False with the error reported.
    virtual bool Open(const std::string& port) = 0;
    // Speed and parity (8 data bits, 1 stop bit, no flow control); checked by the caller.
    virtual bool Configure(unsigned baud, Parity parity) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Hands bytes to the port, waiting at most kChunkTimeoutMs; sent counts what went out,
    // also when the result is not Ok.
    virtual IoResult WriteChunk(const std::uint8_t* data, std::size_t size, std::size_t& sent) = 0;
    // Whatever the reader waits on besides the port, and the stop signal.
    virtual bool PrepareReader() = 0;
    virtual void SignalStop() = 0;
    // The reader thread's body: sleeps until bytes arrive or the stop is signalled, hands
    // bytes to deliver. True when it ended because the port went away.
    virtual bool ReadLoop(const Deliver& deliver) = 0;
    virtual void ReleaseReader() = 0;
    // A descriptor the process's shared reader (serial/shared_reader.h) can watch in place
    // of a reader thread of the channel's own, or -1: ReadLoop then runs on a thread.
    virtual int ReadableFd() const { return -1; }
    // With ReadableFd: called on the shared reader's thread when poll reported events on
    // it; reads what is there without waiting and hands it to deliver. False when the
    // port went away (error reported), as ReadLoop's true.
    virtual bool ReadAvailable(short /*events*/, const Deliver& /*deliver*/) { return false; }
    // The time a request and its answer take to cross the link to the port and back,
    // measured at open: zero for a local port.
    virtual std::chrono::milliseconds RoundTrip() const { return {}; }
    // How long Open may wait for the other side (a network server); local ports ignore it.
    virtual void SetOpenTimeout(std::chrono::milliseconds) {}
    // Any thread: ends an Open or Configure that waits for the other side, and every later
    // one, at once. Local ports never wait for another side.
    virtual void StopOpening() {}

  protected:
    void SetError(SerialError error) const { errors_(std::move(error)); }

  private:
    ErrorSink errors_;
};

// The OS's serial ports: made by the backend CMake picks (cx_serial_posix.cpp or
// cx_serial_win32.cpp).
std::unique_ptr<PortTransport> MakeLocalTransport(PortTransport::ErrorSink errors);
// Ports on another host through a serial port server such as ser2net:
// "rfc2217://HOST:PORT", telnet with the COM port option (rfc2217_transport.cpp), and
// "socket://HOST:PORT", raw TCP (raw_tcp_transport.cpp).
std::unique_ptr<PortTransport> MakeRfc2217Transport(PortTransport::ErrorSink errors);
std::unique_ptr<PortTransport> MakeRawTcpTransport(PortTransport::ErrorSink errors);

}  // namespace tovra
