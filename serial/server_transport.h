#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "serial/port_transport.h"
#include "serial/serial_error.h"
#include "serial/tcp_socket.h"

namespace tovra {

// What the raw TCP and the RFC 2217 transports share: the connection to a serial port
// server, the reader's stop and loop over it, the chunk results, and the set-up's tries.

// Bytes of data a transport holds for its reader before the reader runs. A server that
// sends more before the line is set up is not serving a module.
inline constexpr std::size_t kMaxHeldBeforeReader = 64 * 1024;

// The words a server sent while the connection was set up, as far as they read as text:
// ser2net says "Port already in use" before it hangs up. At most 80 characters. A try
// that was hung up on before its words were read keeps the words of an earlier try.
class ServerWords {
  public:
    void Add(const std::uint8_t* data, std::size_t size);
    void NewTry();
    const std::string& Text() const { return text_.empty() ? earlier_ : text_; }

  private:
    std::string text_;
    std::string earlier_;  // the last try's words that said anything
    bool gap_ = false;     // a run of other bytes since the last character
};

// The tries of a connection that the server hangs up at once: ser2net does so for a moment
// after its last client left the device. Paced 100 ms, 200 ms, 400 ms, then every 800 ms,
// within the open's deadline.
class SetUpTries {
  public:
    using Clock = TcpSocket::Clock;

    SetUpTries() = default;
    SetUpTries(Clock::time_point started, Clock::time_point deadline)
        : started_(started), deadline_(deadline) {}

    Clock::time_point Deadline() const { return deadline_; }
    // After a hang-up: sleeps until the next try. False when that try would start after
    // the deadline, or when the set-up was stopped meanwhile.
    bool Again(TcpSocket& socket);
    // The error once the last try was hung up too; words are what the server said.
    SerialError HungUp(const std::string& words) const;

  private:
    int tries_ = 1;
    Clock::time_point started_{};
    Clock::time_point deadline_{};
};

// A set-up that StopOpening ended.
SerialError SetUpStopped(const std::string& peer);

// The base of the transports that reach a port through a serial port server. Each adds
// its own set-up (Open, Configure), what goes on the wire, and what comes off it.
class ServerTransport : public PortTransport {
  public:
    using PortTransport::PortTransport;

    void Close() override { socket_.Close(); }
    bool IsOpen() const override { return socket_.IsOpen(); }
    bool PrepareReader() override;
    void SignalStop() override { socket_.SignalStop(); }
    void ReleaseReader() override { socket_.ReleaseStop(); }
    std::chrono::milliseconds RoundTrip() const override;
    void SetOpenTimeout(std::chrono::milliseconds timeout) override { open_timeout_ = timeout; }
    void StopOpening() override { socket_.StopSetUp(); }

  protected:
    using Clock = TcpSocket::Clock;

    // Sends what stands for a chunk on the wire within the chunk's time: the channel's
    // result for it, a failure reported.
    IoResult SendChunk(const std::uint8_t* wire, std::size_t size, std::size_t& wire_sent);
    // The reader's loop: hands what arrives to take until the reader's stop or the loss of
    // the connection; true for the loss, which is reported.
    bool ReadSocket(const std::function<void(const std::uint8_t*, std::size_t)>& take);
    void SetRoundTrip(std::chrono::milliseconds round_trip);

    TcpSocket socket_;
    std::chrono::milliseconds open_timeout_{3000};

  private:
    mutable std::mutex round_trip_mutex_;
    std::chrono::milliseconds round_trip_{0};
};

}  // namespace tovra
