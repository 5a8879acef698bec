// A serial port on another host, reached through a port server such as ser2net:
// "rfc2217://HOST:PORT" speaks telnet with the COM port option (the line is set from here),
// "socket://HOST:PORT" is raw TCP (the server fixes the line).
#include <algorithm>
#include <array>
#include <bitset>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "serial/port_name.h"
#include "serial/port_transport.h"
#include "serial/tcp_socket.h"
#include "serial/telnet_codec.h"

namespace tovra {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
namespace tn = telnet;

std::string Seconds(milliseconds ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(ms.count()) / 1000.0);
    return text;
}

std::string ParityText(unsigned parity) {
    return parity == 1 ? "odd" : parity == 2 ? "even" : "none";
}

class NetworkTransport final : public PortTransport, private tn::DecoderSink {
  public:
    explicit NetworkTransport(ErrorSink errors) : PortTransport(std::move(errors)) {}
    ~NetworkTransport() override { Close(); }

    bool Open(const std::string& port) override;
    bool Configure(unsigned baud, unsigned parity) override;
    void Close() override { socket_.Close(); }
    bool IsOpen() const override { return socket_.IsOpen(); }
    IoResult WriteChunk(const std::uint8_t* data, std::size_t size, std::size_t& sent) override;
    bool PrepareReader() override;
    void SignalStop() override { socket_.SignalStop(); }
    bool ReadLoop(const Deliver& deliver) override;
    void ReleaseReader() override;
    milliseconds RoundTrip() const override {
        std::lock_guard lock(mutex_);
        return round_trip_;
    }
    void SetOpenTimeout(milliseconds timeout) override { open_timeout_ = timeout; }

  private:
    // Decoder sink: runs on whichever thread reads the socket (the reader, or Open and
    // Configure before the reader starts).
    void OnData(const std::uint8_t* data, std::size_t size) override;
    void OnNegotiation(std::uint8_t command, std::uint8_t option) override;
    void OnSubnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override;

    bool Send(const std::vector<std::uint8_t>& bytes, SerialError& error);
    void Negotiate(std::uint8_t command, std::uint8_t option);
    // Sends a COM port request and forgets any earlier answer to it.
    bool Request(tn::ComPortCommand command, std::span<const std::uint8_t> value);
    // Waits until done() or the deadline, reading the socket itself when no reader runs.
    // False when the deadline passed or the connection failed (then reported).
    bool Await(const std::function<bool()>& done, Clock::time_point deadline);
    std::optional<std::vector<std::uint8_t>> Answer(tn::ComPortCommand command) const;
    bool ConfirmLine(unsigned baud, unsigned parity, Clock::time_point deadline);

    TcpSocket socket_;
    bool rfc2217_ = false;
    milliseconds open_timeout_{3000};
    std::mutex send_mutex_;  // data chunks and the reader's negotiation answers
    tn::Decoder decoder_;    // used by one thread at a time (see the sink)

    mutable std::mutex mutex_;  // everything below
    std::condition_variable changed_;
    bool reader_running_ = false;
    bool connection_failed_ = false;
    enum class ComPort { Unknown, Agreed, Refused } com_port_ = ComPort::Unknown;
    std::bitset<256> said_will_;  // options we offered, so that a server's DO is not looped
    std::bitset<256> said_do_;
    std::map<std::uint8_t, std::vector<std::uint8_t>> answers_;  // by client command
    bool line_prepared_ = false;         // modem lines and purge done for this connection
    std::vector<std::uint8_t> pending_;  // data read before the reader started
    const Deliver* deliver_ = nullptr;   // the reader's, while it runs
    milliseconds round_trip_{0};
};

bool NetworkTransport::Open(const std::string& port) {
    std::string why;
    const auto name = ParseNetworkPortName(port, &why);
    if (!name) {
        SetError(SerialErrorKind::NotFound, port + " is not a network port: " + why + ".");
        return false;
    }
    rfc2217_ = name->protocol == NetworkPortName::Protocol::Rfc2217;
    line_prepared_ = false;
    {
        std::lock_guard lock(mutex_);
        reader_running_ = false;
        connection_failed_ = false;
        com_port_ = ComPort::Unknown;
        said_will_.reset();
        said_do_.reset();
        answers_.clear();
        pending_.clear();
        round_trip_ = milliseconds(0);
    }
    decoder_ = tn::Decoder{};
    SerialError error;
    const auto started = Clock::now();
    if (!socket_.Connect(name->host, name->port, open_timeout_, error)) {
        SetError(error.kind, error.message);
        return false;
    }
    if (!rfc2217_) {
        // Raw TCP: the connection is the line. Its set-up time stands for the round trip.
        std::lock_guard lock(mutex_);
        round_trip_ = std::chrono::duration_cast<milliseconds>(Clock::now() - started);
        return true;
    }
    // Binary both ways (no CR/NUL games), no go-ahead, and the COM port option.
    Negotiate(tn::kWill, tn::kOptionBinary);
    Negotiate(tn::kDo, tn::kOptionBinary);
    Negotiate(tn::kWill, tn::kOptionSuppressGoAhead);
    Negotiate(tn::kDo, tn::kOptionSuppressGoAhead);
    Negotiate(tn::kWill, tn::kOptionComPort);
    const auto deadline = Clock::now() + open_timeout_;
    const bool settled = Await([this] { return com_port_ != ComPort::Unknown; }, deadline);
    bool agreed = false;
    bool failed = false;
    {
        std::lock_guard lock(mutex_);
        agreed = com_port_ == ComPort::Agreed;
        failed = connection_failed_;
    }
    if (!agreed) {
        if (!failed) {
            SetError(SerialErrorKind::UnsupportedSetting,
                     socket_.Peer() +
                         (settled ? " refused the COM port option (RFC 2217)"
                                  : " did not offer the COM port option (RFC 2217) "
                                    "within " +
                                        Seconds(open_timeout_) + " s") +
                         ": is it a telnet(rfc2217) port? A raw TCP port is named socket://.");
        } else {
            // ser2net hangs up at once when it cannot open its serial device.
            SetError(SerialErrorKind::NotFound,
                     socket_.Peer() +
                         " closed the connection while it was being set up: the "
                         "server could not open its serial port (missing, or in "
                         "use by another client?).");
        }
        socket_.Close();
        return false;
    }
    return true;
}

bool NetworkTransport::Configure(unsigned baud, unsigned parity) {
    if (!rfc2217_) {
        return true;  // the server fixes the line of a raw TCP port
    }
    const auto asked = Clock::now();
    const std::array<std::uint8_t, 4> speed{
        static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
        static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
    const std::uint8_t data_size[] = {8};
    const std::uint8_t parity_value[] = {parity == 1   ? tn::kParityOdd
                                         : parity == 2 ? tn::kParityEven
                                                       : tn::kParityNone};
    const std::uint8_t stop_size[] = {tn::kStopBitsOne};
    if (!Request(tn::ComPortCommand::SetBaudRate, speed) ||
        !Request(tn::ComPortCommand::SetDataSize, data_size) ||
        !Request(tn::ComPortCommand::SetParity, parity_value) ||
        !Request(tn::ComPortCommand::SetStopSize, stop_size)) {
        return false;
    }
    if (!ConfirmLine(baud, parity, asked + open_timeout_)) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        if (round_trip_ == milliseconds(0)) {
            round_trip_ = std::chrono::duration_cast<milliseconds>(Clock::now() - asked);
        }
    }
    if (!line_prepared_) {
        // Once per open, as a local port: no flow control, DTR and RTS off, both directions
        // purged. The server acts on the stream in order, so what is sent after these
        // finds them done; their answers are not waited for (ser2net cannot set the modem
        // lines of a pseudo-terminal and never answers those).
        line_prepared_ = true;
        using C = tn::ComPortCommand;
        const std::pair<C, std::uint8_t> steps[] = {{C::SetControl, tn::kControlNoFlowControl},
                                                    {C::SetControl, tn::kControlDtrOff},
                                                    {C::SetControl, tn::kControlRtsOff},
                                                    {C::PurgeData, tn::kPurgeBoth}};
        for (const auto& [command, value] : steps) {
            const std::uint8_t bytes[] = {value};
            if (!Request(command, bytes)) {
                return false;
            }
        }
    }
    return socket_.IsOpen();
}

bool NetworkTransport::ConfirmLine(unsigned baud, unsigned parity, Clock::time_point deadline) {
    using C = tn::ComPortCommand;
    const C asked[] = {C::SetBaudRate, C::SetDataSize, C::SetParity, C::SetStopSize};
    const bool answered = Await(
        [&] {
            return std::all_of(std::begin(asked), std::end(asked),
                               [&](C c) { return Answer(c).has_value(); });
        },
        deadline);
    if (!answered) {
        if (socket_.IsOpen()) {
            SetError(SerialErrorKind::IoError, socket_.Peer() +
                                                   " did not confirm the line settings within " +
                                                   Seconds(open_timeout_) + " s.");
        }
        return false;
    }
    // The server answers with what it applied; anything else is not the line asked for.
    std::unique_lock lock(mutex_);
    const auto speed = *Answer(C::SetBaudRate);
    const unsigned got_baud = speed.size() == 4
                                  ? (unsigned{speed[0]} << 24 | unsigned{speed[1]} << 16 |
                                     unsigned{speed[2]} << 8 | unsigned{speed[3]})
                                  : 0;
    const auto size = *Answer(C::SetDataSize);
    const auto par = *Answer(C::SetParity);
    const auto stop = *Answer(C::SetStopSize);
    lock.unlock();
    std::string wrong;
    if (got_baud != baud) {
        wrong = "speed " + std::to_string(got_baud) + " instead of " + std::to_string(baud);
    } else if (size.size() != 1 || size[0] != 8) {
        wrong = "data size " + (size.empty() ? std::string("?") : std::to_string(size[0])) +
                " instead of 8";
    } else if (par.size() != 1 || par[0] != (parity == 1   ? tn::kParityOdd
                                             : parity == 2 ? tn::kParityEven
                                                           : tn::kParityNone)) {
        const int code = par.empty() ? 0 : par[0];
        wrong = "parity code " + std::to_string(code) + " instead of " + ParityText(parity);
    } else if (stop.size() != 1 || stop[0] != tn::kStopBitsOne) {
        wrong = "stop size " + (stop.empty() ? std::string("?") : std::to_string(stop[0])) +
                " instead of 1";
    }
    if (!wrong.empty()) {
        SetError(SerialErrorKind::UnsupportedSetting, socket_.Peer() + " applied " + wrong + ".");
        return false;
    }
    return true;
}

PortTransport::IoResult NetworkTransport::WriteChunk(const std::uint8_t* data, std::size_t size,
                                                     std::size_t& sent) {
    sent = 0;
    const std::span<const std::uint8_t> chunk(data, size);
    const std::vector<std::uint8_t> wire =
        rfc2217_ ? tn::EscapeData(chunk) : std::vector<std::uint8_t>(data, data + size);
    std::size_t wire_sent = 0;
    SerialError error;
    TcpSocket::Io io = TcpSocket::Io::Ok;
    {
        std::lock_guard lock(send_mutex_);
        io = socket_.Send(wire.data(), wire.size(), wire_sent,
                          Clock::now() + milliseconds(CXSerial::kChunkTimeoutMs), error);
    }
    sent = rfc2217_ ? tn::DataBytesIn(chunk, wire_sent) : wire_sent;
    switch (io) {
        case TcpSocket::Io::Ok:
            return IoResult::Ok;
        case TcpSocket::Io::TimedOut:
            return IoResult::TimedOut;
        case TcpSocket::Io::Closed:
            SetError(error.kind, error.message);
            return IoResult::Gone;
        case TcpSocket::Io::Failed:
            break;
    }
    SetError(error.kind, error.message);
    return IoResult::Failed;
}

bool NetworkTransport::PrepareReader() {
    if (!socket_.PrepareStop()) {
        SetError(SerialErrorKind::IoError,
                 "Could not prepare the reader for " + socket_.Peer() + ".");
        return false;
    }
    // From now on only the reader reads the socket: a Configure waits for its answers.
    std::lock_guard lock(mutex_);
    reader_running_ = true;
    return true;
}

void NetworkTransport::ReleaseReader() {
    socket_.ReleaseStop();
    std::lock_guard lock(mutex_);
    reader_running_ = false;
    deliver_ = nullptr;
    changed_.notify_all();
}

bool NetworkTransport::ReadLoop(const Deliver& deliver) {
    std::vector<std::uint8_t> early;
    {
        std::lock_guard lock(mutex_);
        early.swap(pending_);
        deliver_ = &deliver;
    }
    if (!early.empty()) {
        deliver(early.data(), early.size());
    }
    std::array<std::uint8_t, CXSerial::kChunkSize> buffer{};
    bool lost = false;
    for (;;) {
        std::size_t got = 0;
        SerialError error;
        const auto read = socket_.Receive(buffer.data(), buffer.size(), got, std::nullopt, error);
        if (read == TcpSocket::Read::Data) {
            if (rfc2217_) {
                decoder_.Feed(buffer.data(), got, *this);
            } else {
                deliver(buffer.data(), got);
            }
            continue;
        }
        if (read == TcpSocket::Read::Closed || read == TcpSocket::Read::Failed) {
            SetError(SerialErrorKind::DeviceGone, error.message);
            lost = true;
        }
        break;
    }
    // Nothing can answer a Configure any more: it must not wait for the reader.
    std::lock_guard lock(mutex_);
    deliver_ = nullptr;
    connection_failed_ = true;
    changed_.notify_all();
    return lost;
}

void NetworkTransport::OnData(const std::uint8_t* data, std::size_t size) {
    const Deliver* deliver = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (deliver_ == nullptr) {  // read before the reader took over
            pending_.insert(pending_.end(), data, data + size);
            return;
        }
        deliver = deliver_;
    }
    (*deliver)(data, size);  // outside the lock: the channel's hook may take its time
}

void NetworkTransport::OnNegotiation(std::uint8_t command, std::uint8_t option) {
    const bool ours = option == tn::kOptionBinary || option == tn::kOptionSuppressGoAhead ||
                      option == tn::kOptionComPort;
    std::optional<std::uint8_t> reply;
    {
        std::lock_guard lock(mutex_);
        if (option == tn::kOptionComPort && (command == tn::kDo || command == tn::kDont)) {
            com_port_ = command == tn::kDo ? ComPort::Agreed : ComPort::Refused;
            changed_.notify_all();
        }
        // Answer only what changes a state, so that two sides never loop on each other.
        if (command == tn::kDo && !said_will_[option]) {
            reply = ours ? tn::kWill : tn::kWont;
        } else if (command == tn::kWill && !said_do_[option]) {
            reply = ours && option != tn::kOptionComPort ? tn::kDo : tn::kDont;
        }
        if (reply == tn::kWill || reply == tn::kWont) {
            said_will_[option] = true;
        } else if (reply) {
            said_do_[option] = true;
        }
    }
    if (reply) {
        SerialError ignored;
        Send(tn::Negotiation(*reply, option), ignored);
    }
}

void NetworkTransport::OnSubnegotiation(std::uint8_t option,
                                        std::span<const std::uint8_t> payload) {
    if (option != tn::kOptionComPort || payload.empty() || payload[0] < tn::kServerAnswerOffset) {
        return;  // line and modem state notices, and anything else, carry nothing for us
    }
    std::lock_guard lock(mutex_);
    answers_[static_cast<std::uint8_t>(payload[0] - tn::kServerAnswerOffset)] =
        std::vector<std::uint8_t>(payload.begin() + 1, payload.end());
    changed_.notify_all();
}

bool NetworkTransport::Send(const std::vector<std::uint8_t>& bytes, SerialError& error) {
    std::size_t sent = 0;
    std::lock_guard lock(send_mutex_);
    return socket_.Send(bytes.data(), bytes.size(), sent,
                        Clock::now() + milliseconds(CXSerial::kChunkTimeoutMs),
                        error) == TcpSocket::Io::Ok;
}

void NetworkTransport::Negotiate(std::uint8_t command, std::uint8_t option) {
    {
        std::lock_guard lock(mutex_);
        (command == tn::kWill || command == tn::kWont ? said_will_ : said_do_)[option] = true;
    }
    SerialError ignored;
    Send(tn::Negotiation(command, option), ignored);
}

bool NetworkTransport::Request(tn::ComPortCommand command, std::span<const std::uint8_t> value) {
    {
        std::lock_guard lock(mutex_);
        answers_.erase(static_cast<std::uint8_t>(command));
    }
    SerialError error;
    if (!Send(tn::ComPortRequest(command, value), error)) {
        SetError(
            error.kind == SerialErrorKind::None ? SerialErrorKind::IoError : error.kind,
            error.message.empty() ? "Sending to " + socket_.Peer() + " timed out." : error.message);
        return false;
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> NetworkTransport::Answer(
    tn::ComPortCommand command) const {
    const auto it = answers_.find(static_cast<std::uint8_t>(command));
    if (it == answers_.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool NetworkTransport::Await(const std::function<bool()>& done, Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (done()) {
            return true;
        }
        if (connection_failed_ || Clock::now() >= deadline) {
            return false;
        }
        if (reader_running_) {
            changed_.wait_until(lock, deadline);
            continue;
        }
        // No reader yet: read the socket here; data read meanwhile waits in pending_.
        lock.unlock();
        std::array<std::uint8_t, 256> buffer{};
        std::size_t got = 0;
        SerialError error;
        const auto read = socket_.Receive(buffer.data(), buffer.size(), got, deadline, error);
        if (read == TcpSocket::Read::Data) {
            decoder_.Feed(buffer.data(), got, *this);
        } else if (read == TcpSocket::Read::Closed || read == TcpSocket::Read::Failed) {
            SetError(SerialErrorKind::DeviceGone, error.message);
            socket_.Close();
            lock.lock();
            connection_failed_ = true;
            return false;
        }
        lock.lock();
    }
}

}  // namespace

std::unique_ptr<PortTransport> MakeNetworkTransport(PortTransport::ErrorSink errors) {
    return std::make_unique<NetworkTransport>(std::move(errors));
}

}  // namespace tovra
