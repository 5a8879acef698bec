// "socket://HOST:PORT": a serial port on another host as raw TCP. The connection is the
// line; the server fixes its speed and parity, and every byte is data both ways.
#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include "serial/port_name.h"
#include "serial/port_transport.h"
#include "serial/server_set_up.h"
#include "serial/tcp_socket.h"

namespace tovra {

namespace {

using Clock = TcpSocket::Clock;
using std::chrono::milliseconds;

// How long after connecting a server may still hang up at once: three times the connect's
// round trip (the server's close takes one more to arrive), and 50 ms for it to try its
// device.
milliseconds HangUpWatch(milliseconds round_trip) {
    return 3 * round_trip + milliseconds(50);
}

class RawTcpTransport final : public PortTransport {
  public:
    using PortTransport::PortTransport;
    ~RawTcpTransport() override { Close(); }

    bool Open(const std::string& port) override;
    bool Configure(unsigned, Parity) override { return socket_.IsOpen(); }
    void Close() override { socket_.Close(); }
    bool IsOpen() const override { return socket_.IsOpen(); }
    IoResult WriteChunk(const std::uint8_t* data, std::size_t size, std::size_t& sent) override;
    bool PrepareReader() override;
    void SignalStop() override { socket_.SignalStop(); }
    bool ReadLoop(const Deliver& deliver) override;
    void ReleaseReader() override { socket_.ReleaseStop(); }
    milliseconds RoundTrip() const override {
        std::lock_guard lock(mutex_);
        return round_trip_;
    }
    void SetOpenTimeout(milliseconds timeout) override { open_timeout_ = timeout; }
    void StopOpening() override { socket_.StopSetUp(); }

  private:
    enum class Watch { Stayed, HungUp, Stopped };
    // Reads what the server sends until `until`: a server that cannot give out its device
    // hangs up within that time, often after a few words.
    Watch WatchForHangUp(Clock::time_point until);

    TcpSocket socket_;
    milliseconds open_timeout_{3000};
    ServerWords words_;
    std::vector<std::uint8_t> pending_;  // read while watching, for the reader

    mutable std::mutex mutex_;  // round_trip_
    milliseconds round_trip_{0};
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
    for (;;) {
        pending_.clear();
        words_.Clear();
        SerialError error;
        const auto asked = Clock::now();
        if (!socket_.Connect(name->host, name->port, tries.Deadline(), error)) {
            SetError(error);
            return false;
        }
        // The connection's set-up time stands for the round trip.
        const auto round_trip = std::chrono::duration_cast<milliseconds>(Clock::now() - asked);
        {
            std::lock_guard lock(mutex_);
            round_trip_ = round_trip;
        }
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

PortTransport::IoResult RawTcpTransport::WriteChunk(const std::uint8_t* data, std::size_t size,
                                                    std::size_t& sent) {
    SerialError error;
    switch (socket_.Send(data, size, sent, Clock::now() + milliseconds(kChunkTimeoutMs), error)) {
        case TcpSocket::Io::Ok:
            return IoResult::Ok;
        case TcpSocket::Io::TimedOut:
            return IoResult::TimedOut;
        case TcpSocket::Io::Closed:
            SetError(error);
            return IoResult::Gone;
        case TcpSocket::Io::Failed:
            break;
    }
    SetError(error);
    return IoResult::Failed;
}

bool RawTcpTransport::PrepareReader() {
    if (!socket_.PrepareStop()) {
        SetError(
            {SerialErrorKind::IoError, "Could not prepare the reader for " + socket_.Peer() + "."});
        return false;
    }
    return true;
}

bool RawTcpTransport::ReadLoop(const Deliver& deliver) {
    if (!pending_.empty()) {
        deliver(pending_.data(), pending_.size());
        pending_.clear();
    }
    std::array<std::uint8_t, kChunkSize> buffer{};
    for (;;) {
        std::size_t got = 0;
        SerialError error;
        switch (socket_.Receive(buffer.data(), buffer.size(), got, error)) {
            case TcpSocket::Read::Data:
                deliver(buffer.data(), got);
                continue;
            case TcpSocket::Read::Stopped:
            case TcpSocket::Read::TimedOut:
                return false;
            case TcpSocket::Read::Closed:
            case TcpSocket::Read::Failed:
                SetError({SerialErrorKind::DeviceGone, error.message});
                return true;
        }
    }
}

}  // namespace

std::unique_ptr<PortTransport> MakeRawTcpTransport(PortTransport::ErrorSink errors) {
    return std::make_unique<RawTcpTransport>(std::move(errors));
}

}  // namespace tovra
