#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "serial/cx_serial.h"

namespace tovra {

// A TCP connection to a serial port server. Every wait is bounded or ends when the stop is
// signalled, so a channel built on it closes at once. Made per OS (tcp_socket_posix.cpp,
// tcp_socket_win32.cpp); the one place there that turns an OS error into a SerialError is
// that file's Describe function.
class TcpSocket {
  public:
    using Clock = std::chrono::steady_clock;

    TcpSocket();
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Connects to host:port (a name, IPv4 or IPv6) within the time, with Nagle's delay off
    // (requests are small and waited for). False with error saying why: an unknown host, a
    // refused connection, no answer in time.
    bool Connect(const std::string& host, const std::string& port,
                 std::chrono::milliseconds timeout, SerialError& error);
    bool IsOpen() const;  // any thread
    void Close();

    enum class Io { Ok, TimedOut, Closed, Failed };
    // Sends until everything went out or the deadline passed; sent counts what went out.
    Io Send(const std::uint8_t* data, std::size_t size, std::size_t& sent,
            Clock::time_point deadline, SerialError& error);
    // Waits until bytes arrive (then reads what is there into buffer), the peer closes, the
    // stop is signalled or the deadline passes (none: no deadline).
    enum class Read { Data, Closed, TimedOut, Stopped, Failed };
    Read Receive(std::uint8_t* buffer, std::size_t capacity, std::size_t& got,
                 std::optional<Clock::time_point> deadline, SerialError& error);

    // The stop a Receive waits on besides the socket; any thread may signal it.
    bool PrepareStop();
    void SignalStop();
    void ReleaseStop();

    std::string Peer() const;  // "host:port", for messages

  private:
    struct Os;
    std::unique_ptr<Os> os_;
};

}  // namespace tovra
