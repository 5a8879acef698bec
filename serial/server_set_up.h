#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "serial/serial_error.h"
#include "serial/tcp_socket.h"

namespace tovra {

// What the raw TCP and the RFC 2217 transports share while they set up a connection to a
// serial port server.

// Bytes of data a transport holds for its reader before the reader runs. A server that
// sends more before the line is set up is not serving a module.
inline constexpr std::size_t kMaxHeldBeforeReader = 64 * 1024;

// The words a server sent while the connection was set up, as far as they read as text:
// ser2net says "Port already in use" before it hangs up. At most 80 characters.
class ServerWords {
  public:
    void Add(const std::uint8_t* data, std::size_t size);
    void Clear() { text_.clear(); }
    const std::string& Text() const { return text_; }

  private:
    std::string text_;
    bool gap_ = false;  // a run of other bytes since the last character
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

}  // namespace tovra
