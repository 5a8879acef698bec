// The channel on a network port, against a scripted RFC 2217 server in this process: what
// a server can do that ser2net never does (apply another speed, refuse the option), and
// data with 0xFF both ways.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "serial/telnet_codec.h"
#include "tests/serial/recording_channel.h"
#include "tests/serial/wait_until.h"

namespace tovra {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
namespace tn = telnet;

// One connection's worth of a telnet COM port server: agrees to the option (unless told
// not to), answers line settings with what `applied_baud` says, passes data both ways.
class ScriptedServer : private tn::DecoderSink {
  public:
    bool refuse_com_port = false;
    std::atomic<unsigned> applied_baud{0};  // 0: whatever was asked

    ScriptedServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 1);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~ScriptedServer() {
        Drop();
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    void Serve() {
        thread_ = std::thread([this] {
            const int c = ::accept(listener_, nullptr, nullptr);
            if (c < 0) {
                return;
            }
            connection_ = c;
            std::uint8_t buffer[512];
            for (;;) {
                const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    break;
                }
                decoder_.Feed(buffer, static_cast<std::size_t>(n), *this);
            }
        });
    }

    std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
    void SendRaw(const Bytes& bytes) {
        ::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // Closes the connection, as a server going away does.
    void Drop() {
        if (connection_ >= 0) {
            ::shutdown(connection_, SHUT_RDWR);
        }
    }
    Bytes Data() {
        std::lock_guard lock(mutex_);
        return data_;
    }

  private:
    void OnData(const std::uint8_t* data, std::size_t size) override {
        std::lock_guard lock(mutex_);
        data_.insert(data_.end(), data, data + size);
    }
    void OnNegotiation(std::uint8_t command, std::uint8_t option) override {
        if (command == tn::kWill && option == tn::kOptionComPort) {
            SendRaw(tn::Negotiation(refuse_com_port ? tn::kDont : tn::kDo, option));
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
        Bytes answer{tn::kIac, tn::kSb, tn::kOptionComPort,
                     static_cast<std::uint8_t>(payload[0] + tn::kServerAnswerOffset)};
        const Bytes escaped = tn::EscapeData(value);
        answer.insert(answer.end(), escaped.begin(), escaped.end());
        answer.insert(answer.end(), {tn::kIac, tn::kSe});
        SendRaw(answer);
    }

    int listener_ = -1;
    std::atomic<int> connection_{-1};
    int port_ = 0;
    std::thread thread_;
    tn::Decoder decoder_;
    std::mutex mutex_;
    Bytes data_;
};

TEST(NetworkChannel, DataWithFfCrossesBothWaysOnce) {
    ScriptedServer server;
    server.Serve();
    test::RecordingChannel channel;
    ASSERT_TRUE(channel.Open(server.Url(), 9600, Parity::None)) << channel.LastError().message;
    const Bytes out{0xAF, 0xFF, 0x00, 0xFF, 0xFF, 0x0A};
    ASSERT_TRUE(channel.Write(out.data(), out.size()));
    EXPECT_TRUE(test::WaitUntil([&] { return server.Data() == out; }));
    server.SendRaw({0x01, tn::kIac, tn::kIac, 0x02});
    EXPECT_TRUE(test::WaitUntil([&] { return channel.Bytes() == Bytes{0x01, 0xFF, 0x02}; }));
}

TEST(NetworkChannel, ASpeedOtherThanAskedIsRefusedNamingBoth) {
    ScriptedServer server;
    server.applied_baud = 4800;
    server.Serve();
    test::RecordingChannel channel;
    EXPECT_FALSE(channel.Open(server.Url(), 9600, Parity::None));
    EXPECT_EQ(channel.LastError().kind, SerialErrorKind::UnsupportedSetting);
    EXPECT_NE(channel.LastError().message.find("applied speed 4800 instead of 9600"),
              std::string::npos)
        << channel.LastError().message;
}

TEST(NetworkChannel, AServerWithoutTheComPortOptionIsRefused) {
    ScriptedServer server;
    server.refuse_com_port = true;
    server.Serve();
    test::RecordingChannel channel;
    EXPECT_FALSE(channel.Open(server.Url(), 9600, Parity::None));
    EXPECT_NE(channel.LastError().message.find("refused the COM port option"), std::string::npos)
        << channel.LastError().message;
}

TEST(NetworkChannel, AClosedConnectionIsALostPort) {
    ScriptedServer server;
    server.Serve();
    test::RecordingChannel channel;
    ASSERT_TRUE(channel.Open(server.Url(), 9600, Parity::None)) << channel.LastError().message;
    server.Drop();
    EXPECT_TRUE(test::WaitUntil([&] { return channel.PortLostCount() == 1; }));
    EXPECT_EQ(channel.LastError().kind, SerialErrorKind::DeviceGone);
}

}  // namespace
}  // namespace tovra
