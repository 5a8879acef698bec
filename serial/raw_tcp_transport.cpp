// "socket://HOST:PORT": a serial port on another host as raw TCP. The connection is the
// line; the server fixes its speed and parity, and every byte is data both ways.
#include <algorithm>
#include <array>
#include <vector>

#include "serial/port_name.h"
#include "serial/port_transport.h"
#include "serial/server_transport.h"
#include "serial/tcp_socket.h"

namespace tovra {

namespace {

using std::chrono::milliseconds;

// How long after connecting a server may still hang up at once: three times the connect's
// round trip (the server's close takes one more to arrive), and 50 ms for it to try its
// device.
milliseconds HangUpWatch(milliseconds round_trip) {
    return 3 * round_trip + milliseconds(50);
}

class RawTcpTransport final : public ServerTransport {
  public:
    using ServerTransport::ServerTransport;
    ~RawTcpTransport() override { Close(); }

    bool Open(const std::string& port) override;
    bool Configure(unsigned, Parity) override { return socket_.IsOpen(); }
    IoResult WriteChunk(const std::uint8_t* data, std::size_t size, std::size_t& sent) override {
        return SendChunk(data, size, sent);
    }
    bool ReadLoop(const Deliver& deliver) override;

  private:
    enum class Watch { Stayed, HungUp, Stopped };
    // Reads what the server sends until `until`: a server that cannot give out its device
    // hangs up within that time, often after a few words.
    Watch WatchForHangUp(Clock::time_point until);

    ServerWords words_;
    std::vector<std::uint8_t> pending_;  // read while watching, for the reader
};

bool RawTcpTransport::Open(const std::string& port) {
    std::string why;
    const auto name = ParseNetworkPortName(port, &why);
    if (!name) {
        SetError({SerialErrorKind::NotFound, port + " is not a network port: " + why + "."});
        return false;
    }
    const auto started = Clock::now();
    SetUpTries tries(started, started + open_timeout_);
    words_ = ServerWords{};
    for (;;) {
        pending_.clear();
        words_.NewTry();
        SerialError error;
        const auto asked = Clock::now();
        if (!socket_.Connect(name->host, name->port, tries.Deadline(), error)) {
            SetError(error);
            return false;
        }
        // The connection's set-up time stands for the round trip.
        const auto round_trip = std::chrono::duration_cast<milliseconds>(Clock::now() - asked);
        SetRoundTrip(round_trip);
        const Watch watch =
            WatchForHangUp(std::min(Clock::now() + HangUpWatch(round_trip), tries.Deadline()));
        if (watch == Watch::Stayed) {
            return true;
        }
        socket_.Close();
        if (watch == Watch::Stopped || !tries.Again(socket_)) {
            SetError(socket_.SetUpStopped() ? SetUpStopped(socket_.Peer())
                                            : tries.HungUp(words_.Text()));
            return false;
        }
    }
}

RawTcpTransport::Watch RawTcpTransport::WatchForHangUp(Clock::time_point until) {
    std::array<std::uint8_t, 512> buffer{};
    // Data that keeps coming is a line in use, not a server about to hang up: the watch
    // ends once the reader's share is held, and the rest waits in the socket.
    while (pending_.size() < kMaxHeldBeforeReader) {
        std::size_t got = 0;
        SerialError error;
        const std::size_t room = std::min(buffer.size(), kMaxHeldBeforeReader - pending_.size());
        switch (socket_.ReceiveBefore(until, buffer.data(), room, got, error)) {
            case TcpSocket::Read::Data:
                pending_.insert(pending_.end(), buffer.data(), buffer.data() + got);
                words_.Add(buffer.data(), got);
                continue;
            case TcpSocket::Read::TimedOut:
                return Watch::Stayed;
            case TcpSocket::Read::Stopped:
                return Watch::Stopped;
            case TcpSocket::Read::Closed:
            case TcpSocket::Read::Failed:
                return Watch::HungUp;
        }
    }
    return Watch::Stayed;
}

bool RawTcpTransport::ReadLoop(const Deliver& deliver) {
    if (!pending_.empty()) {
        deliver(pending_.data(), pending_.size());
        pending_.clear();
    }
    return ReadSocket(deliver);
}

}  // namespace

std::unique_ptr<PortTransport> MakeRawTcpTransport(PortTransport::ErrorSink errors) {
    return std::make_unique<RawTcpTransport>(std::move(errors));
}

}  // namespace tovra
