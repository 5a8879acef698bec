#pragma once

// A serial port server in this process, on 127.0.0.1, that does what a test tells it:
// serve RFC 2217 (agree to the COM port option, answer line settings, pass data both ways),
// or misbehave as servers do: hang up at once (ser2net does while another client holds its
// device, often after a few words), flood data before agreeing on anything, or never say a
// word. It takes connections one after another until it is destroyed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serial/telnet_codec.h"

namespace tovra::testing {

// A socket listening on 127.0.0.1 at a free port: its descriptor, and the port in port.
inline int ListenOnLoopback(int backlog, int& port, sockaddr_in& address) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, backlog);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &len);
    port = ntohs(address.sin_port);
    return listener;
}

class ScriptedServer : private telnet::DecoderSink {
  public:
    using Bytes = std::vector<std::uint8_t>;
    enum class Manner {
        Serve,   // a telnet COM port server (raw TCP clients see its data as data)
        Flood,   // sends bytes without end and agrees on nothing
        Silent,  // accepts and says nothing
    };

    // Set before Serve.
    Manner manner = Manner::Serve;
    int hang_ups = 0;      // the first connections are closed at once...
    std::string greeting;  // ...after these words, if any,
    int greetings = 1000;  // on the first this many of them
    bool refuse_com_port = false;
    std::atomic<unsigned> applied_baud{0};  // 0: whatever was asked

    ScriptedServer() {
        sockaddr_in address{};
        listener_ = ListenOnLoopback(8, port_, address);
    }
    ~ScriptedServer() {
        stop_ = true;
        Drop();
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(listener_);
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    void Serve() {
        thread_ = std::thread([this] {
            while (!stop_) {
                const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) {
                    return;
                }
                const int n = ++connections_;
                if (n <= hang_ups) {
                    if (n <= greetings) {
                        SendTo(c, Bytes(greeting.begin(), greeting.end()));
                    }
                    ::close(c);
                    continue;
                }
                Talk(c);
                ::close(c);
            }
        });
    }

    std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
    std::string RawUrl() const { return "socket://127.0.0.1:" + std::to_string(port_); }
    int Connections() const { return connections_.load(); }
    void SendRaw(const Bytes& bytes) { SendTo(connection_, bytes); }
    // Closes the connection in use, as a server going away does.
    void Drop() {
        const int c = connection_.load();
        if (c >= 0) {
            ::shutdown(c, SHUT_RDWR);
        }
    }
    Bytes Data() {
        std::lock_guard lock(mutex_);
        return data_;
    }

  private:
    static void SendTo(int c, const Bytes& bytes) {
        if (c >= 0 && !bytes.empty()) {
            ::send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        }
    }

    // One connection, until the client or the test ends it.
    void Talk(int c) {
        connection_ = c;
        decoder_ = telnet::Decoder{};
        const Bytes flood(4096, 0x55);
        std::uint8_t buffer[512];
        while (!stop_) {
            if (manner == Manner::Flood) {
                // Sends while the client takes bytes; looks at the client now and then.
                pollfd p{c, POLLIN, 0};
                if (::poll(&p, 1, 0) > 0 && ::recv(c, buffer, sizeof buffer, 0) <= 0) {
                    break;
                }
                if (::send(c, flood.data(), flood.size(), MSG_NOSIGNAL) < 0) {
                    break;
                }
                continue;
            }
            const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            if (manner == Manner::Serve) {
                decoder_.Feed(buffer, static_cast<std::size_t>(n), *this);
            }
        }
        connection_ = -1;
    }

    void OnData(const std::uint8_t* data, std::size_t size) override {
        std::lock_guard lock(mutex_);
        data_.insert(data_.end(), data, data + size);
    }
    void OnNegotiation(std::uint8_t command, std::uint8_t option) override {
        if (command == telnet::kWill && option == telnet::kOptionComPort) {
            SendRaw(telnet::Negotiation(refuse_com_port ? telnet::kDont : telnet::kDo, option));
        }
    }
    void OnSubnegotiation(std::uint8_t, std::span<const std::uint8_t> payload) override {
        if (payload.empty()) {
            return;
        }
        Bytes value(payload.begin() + 1, payload.end());
        if (payload[0] == 1 && applied_baud != 0) {
            const unsigned b = applied_baud;
            value = {static_cast<std::uint8_t>(b >> 24), static_cast<std::uint8_t>(b >> 16),
                     static_cast<std::uint8_t>(b >> 8), static_cast<std::uint8_t>(b)};
        }
        if (payload[0] == 5) {
            return;  // like ser2net on a pseudo-terminal: control requests go unanswered
        }
        Bytes answer{telnet::kIac, telnet::kSb, telnet::kOptionComPort,
                     static_cast<std::uint8_t>(payload[0] + telnet::kServerAnswerOffset)};
        const Bytes escaped = telnet::EscapeData(value);
        answer.insert(answer.end(), escaped.begin(), escaped.end());
        answer.insert(answer.end(), {telnet::kIac, telnet::kSe});
        SendRaw(answer);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> connection_{-1};
    std::thread thread_;
    telnet::Decoder decoder_;
    std::mutex mutex_;
    Bytes data_;
};

// A listener that never accepts, with its queue full: a connect to it waits until it gives
// up, as one to a host that does not answer does.
class UnansweredListener {
  public:
    UnansweredListener() {
        sockaddr_in a{};
        listener_ = ListenOnLoopback(0, port_, a);
        for (int& f : fillers_) {
            f = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the fillers settle
    }
    ~UnansweredListener() {
        for (const int f : fillers_) {
            ::close(f);
        }
        ::close(listener_);
    }
    UnansweredListener(const UnansweredListener&) = delete;
    UnansweredListener& operator=(const UnansweredListener&) = delete;

    std::string Url(const char* scheme) const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
    }

  private:
    int listener_ = -1;
    int port_ = 0;
    int fillers_[4] = {-1, -1, -1, -1};
};

}  // namespace tovra::testing
