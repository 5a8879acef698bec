#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "serial/serial_error.h"

namespace tovra {

// A TCP connection to a serial port server. Every wait is bounded or ends when a stop is
// signalled, so a channel built on it closes at once. Two stops: the reader's, signalled
// by the channel to end its reader, and the set-up's, raised once (from any thread) to end
// a connect, a set-up read or a pause for good. Made per OS (tcp_socket_posix.cpp,
// tcp_socket_win32.cpp); the one place there that turns an OS error into a SerialError is
// that file's Describe function.
class TcpSocket {
  public:
    using Clock = std::chrono::steady_clock;

    TcpSocket();
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Connects to host:port (a name, IPv4 or IPv6) by the deadline, with Nagle's delay off
    // (requests are small and waited for). False with error saying why: an unknown host, a
    // refused connection, no answer in time, the set-up stopped. The host name lookup
    // itself is the system's and is not interrupted.
    bool Connect(const std::string& host, const std::string& port, Clock::time_point deadline,
                 SerialError& error);
    bool IsOpen() const;  // any thread
    void Close();

    enum class Io { Ok, TimedOut, Closed, Failed };
    // Sends until everything went out or the deadline passed; sent counts what went out.
    Io Send(const std::uint8_t* data, std::size_t size, std::size_t& sent,
            Clock::time_point deadline, SerialError& error);

    // Waits until bytes arrive (then reads what is there into buffer), the peer closes, the
    // wait's stop is signalled or the deadline passes.
    enum class Read { Data, Closed, TimedOut, Stopped, Failed };
    // The reader's wait: no deadline, ended by the reader's stop.
    Read Receive(std::uint8_t* buffer, std::size_t capacity, std::size_t& got, SerialError& error);
    // A wait while the connection is set up: ended by the deadline or the set-up's stop.
    Read ReceiveBefore(Clock::time_point deadline, std::uint8_t* buffer, std::size_t capacity,
                       std::size_t& got, SerialError& error);

    // The reader's stop; any thread may signal it.
    bool PrepareStop();
    void SignalStop();
    void ReleaseStop();

    // The set-up's stop: from the first call on, every Connect, ReceiveBefore and Pause
    // ends at once. Any thread; the reader, Send and Receive are not affected.
    void StopSetUp();
    bool SetUpStopped() const;
    // Sleeps until `until`; false when the set-up's stop ended the sleep.
    bool Pause(Clock::time_point until);

    std::string Peer() const;  // "host:port", for messages

  private:
    struct Os;
    std::unique_ptr<Os> os_;
};

// What went wrong with a connection, as each OS's error codes are sorted into it.
enum class SocketTrouble { Refused, Unreachable, TimedOut, Reset, Other };
enum class SocketStage { Connect, Transfer };
// The words for it, the same on every OS; reason is the system's own text.
SerialError DescribeSocketTrouble(SocketTrouble trouble, SocketStage stage, const std::string& peer,
                                  const std::string& reason);
// A connect that the set-up's stop ended, and one that got no answer by its deadline.
SerialError ConnectStopped(const std::string& peer);
SerialError ConnectTimedOut(const std::string& peer, std::chrono::milliseconds waited);

}  // namespace tovra
