// "rfc2217://HOST:PORT": a serial port on another host through a telnet server with the
// COM port option (RFC 2217), such as ser2net's telnet(rfc2217) accepter. The line's speed
// and parity are set from here; data crosses with 0xFF doubled.
#include <algorithm>
#include <array>
#include <bitset>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "serial/port_name.h"
#include "serial/port_transport.h"
#include "serial/server_transport.h"
#include "serial/tcp_socket.h"
#include "serial/telnet_codec.h"
#include "serial/wait_time.h"

namespace tovra {

namespace {

using std::chrono::milliseconds;
namespace tn = telnet;

// How long a hung-up connection's last bytes are read for; they are there already.
constexpr milliseconds kLastWordsWait{100};

std::uint8_t ParityValue(Parity parity) {
    switch (parity) {
        case Parity::None:
            return tn::kParityNone;
        case Parity::Odd:
            return tn::kParityOdd;
        case Parity::Even:
            return tn::kParityEven;
    }
    return tn::kParityNone;
}

class Rfc2217Transport final : public ServerTransport, private tn::DecoderSink {
  public:
    using ServerTransport::ServerTransport;
    ~Rfc2217Transport() override { Close(); }

    bool Open(const std::string& port) override;
    bool Configure(unsigned baud, Parity parity) override;
    IoResult WriteChunk(const std::uint8_t* data, std::size_t size, std::size_t& sent) override;
    bool PrepareReader() override;
    bool ReadLoop(const Deliver& deliver) override;
    void ReleaseReader() override;
    void StopOpening() override;

  private:
    // How a step of the set-up ended. HungUp: the server closed the connection, which
    // ser2net does while another client holds its device; the set-up tries again.
    enum class Step { Done, HungUp, Failed };
    struct Line {
        unsigned baud;
        Parity parity;
    };

    // Decoder sink: runs on whichever thread reads the socket (the reader, or Open and
    // Configure before the reader starts).
    void OnData(const std::uint8_t* data, std::size_t size) override;
    void OnNegotiation(std::uint8_t command, std::uint8_t option) override;
    void OnSubnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override;

    // Carries a set-up step on to the end: while the server hangs up at once, connects
    // again, agrees on the COM port option and sets the line asked for so far, until the
    // open's deadline. False with the error reported.
    bool Finish(Step step);
    // After a hang-up: reads what the server sent before it closed, for its words. A
    // write that found the connection closed ends a step before they were read.
    void ReadLastWords();
    Step ConnectAndNegotiate();
    Step SetLine(const Line& line, Clock::time_point deadline);
    // Once per connection: no flow control, DTR and RTS off, both directions purged.
    Step PrepareLine();

    bool Send(const std::vector<std::uint8_t>& bytes, SerialError& error);
    void Negotiate(std::uint8_t command, std::uint8_t option);
    // Sends a COM port request and forgets any earlier answer to it.
    bool Request(tn::ComPortCommand command, std::span<const std::uint8_t> value);
    enum class Wait { Done, TimedOut, Closed, Stopped, Flooded };
    // Waits until done() or the deadline, reading the socket itself when no reader runs.
    Wait Await(const std::function<bool()>& done, Clock::time_point deadline);
    // The step a wait that did not end in Done makes, with the error reported; a server
    // that never agrees on the option may be no RFC 2217 server at all.
    Step Failure(Wait wait, const std::string& waiting_for, bool negotiating);
    std::optional<std::vector<std::uint8_t>> Answer(tn::ComPortCommand command) const;
    Step CheckAppliedLine(const Line& line);

    std::optional<NetworkPortName> name_;
    SetUpTries tries_;            // of the open in progress
    bool setting_up_ = false;     // from Open until the reader takes over
    std::optional<Line> line_;    // asked for during the set-up, set again on a new try
    bool line_prepared_ = false;  // modem lines and purge done for this connection
    std::mutex send_mutex_;       // data chunks and the reader's negotiation answers
    tn::Decoder decoder_;         // used by one thread at a time (see the sink)

    mutable std::mutex mutex_;  // everything below
    std::condition_variable changed_;
    bool reader_running_ = false;
    bool connection_failed_ = false;
    bool stopped_ = false;  // StopOpening was called
    enum class ComPort { Unknown, Agreed, Refused } com_port_ = ComPort::Unknown;
    std::bitset<256> said_will_;  // options we offered, so that a server's DO is not looped
    std::bitset<256> said_do_;
    std::map<std::uint8_t, std::vector<std::uint8_t>> answers_;  // by client command
    std::vector<std::uint8_t> pending_;  // data read before the reader started, bounded
    bool flooded_ = false;               // more than kMaxHeldBeforeReader of it came
    ServerWords words_;                  // the text in it, for a hang-up's message
    const Deliver* deliver_ = nullptr;   // the reader's, while it runs
    bool round_trip_known_ = false;      // measured on this connection
};

bool Rfc2217Transport::Open(const std::string& port) {
    std::string why;
    name_ = ParseNetworkPortName(port, &why);
    if (!name_) {
        SetError({SerialErrorKind::NotFound, port + " is not a network port: " + why + "."});
        return false;
    }
    const auto started = Clock::now();
    tries_ = SetUpTries(started, started + open_timeout_);
    setting_up_ = true;
    line_.reset();
    {
        std::lock_guard lock(mutex_);
        words_ = ServerWords{};
    }
    return Finish(ConnectAndNegotiate());
}

bool Rfc2217Transport::Finish(Step step) {
    for (;;) {
        if (step == Step::Done) {
            return true;
        }
        if (step == Step::HungUp) {
            ReadLastWords();
        }
        socket_.Close();
        if (step == Step::Failed) {
            return false;
        }
        if (!tries_.Again(socket_)) {
            std::string words;
            {
                std::lock_guard lock(mutex_);
                words = words_.Text();
            }
            SetError(socket_.SetUpStopped() ? SetUpStopped(socket_.Peer()) : tries_.HungUp(words));
            return false;
        }
        step = ConnectAndNegotiate();
        if (step == Step::Done && line_) {
            step = SetLine(*line_, tries_.Deadline());
        }
    }
}

void Rfc2217Transport::ReadLastWords() {
    {
        std::lock_guard lock(mutex_);
        if (reader_running_ || !socket_.IsOpen()) {
            return;  // the reader's to read, or read to its end already
        }
    }
    // The server has closed: what it sent is in the socket already, the end follows it.
    // OnData keeps no more than kMaxHeldBeforeReader of it.
    const auto until = Clock::now() + kLastWordsWait;
    std::array<std::uint8_t, 256> buffer{};
    std::size_t got = 0;
    SerialError ignored;
    while (socket_.ReceiveBefore(until, buffer.data(), buffer.size(), got, ignored) ==
           TcpSocket::Read::Data) {
        decoder_.Feed(buffer.data(), got, *this);
    }
}

Rfc2217Transport::Step Rfc2217Transport::ConnectAndNegotiate() {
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
        flooded_ = false;
        words_.NewTry();
        round_trip_known_ = false;
    }
    decoder_ = tn::Decoder{};
    SerialError error;
    if (!socket_.Connect(name_->host, name_->port, tries_.Deadline(), error)) {
        SetError(error);
        return Step::Failed;
    }
    // Binary both ways (no CR/NUL games), no go-ahead, and the COM port option.
    Negotiate(tn::kWill, tn::kOptionBinary);
    Negotiate(tn::kDo, tn::kOptionBinary);
    Negotiate(tn::kWill, tn::kOptionSuppressGoAhead);
    Negotiate(tn::kDo, tn::kOptionSuppressGoAhead);
    Negotiate(tn::kWill, tn::kOptionComPort);
    const Wait wait = Await([this] { return com_port_ != ComPort::Unknown; }, tries_.Deadline());
    if (wait != Wait::Done) {
        return Failure(wait, "offer the COM port option (RFC 2217)", true);
    }
    std::lock_guard lock(mutex_);
    if (com_port_ == ComPort::Refused) {
        SetError({SerialErrorKind::UnsupportedSetting,
                  socket_.Peer() + " refused the COM port option (RFC 2217): is it a "
                                   "telnet(rfc2217) port? A raw TCP port is named socket://."});
        return Step::Failed;
    }
    return Step::Done;
}

Rfc2217Transport::Step Rfc2217Transport::Failure(Wait wait, const std::string& waiting_for,
                                                 bool negotiating) {
    switch (wait) {
        case Wait::Done:
            break;
        case Wait::Closed:
            return Step::HungUp;
        case Wait::Stopped:
            SetError(SetUpStopped(socket_.Peer()));
            return Step::Failed;
        case Wait::Flooded:
            SetError({SerialErrorKind::UnsupportedSetting,
                      socket_.Peer() + " is not an RFC 2217 server: it sent more than " +
                          std::to_string(kMaxHeldBeforeReader / 1024) +
                          " KiB before the line was set up. A raw TCP port is named "
                          "socket://."});
            return Step::Failed;
        case Wait::TimedOut: {
            const std::string late = socket_.Peer() + " did not " + waiting_for + " within " +
                                     SecondsText(open_timeout_) + " s";
            SetError(negotiating ? SerialError{SerialErrorKind::UnsupportedSetting,
                                               late + ": is it a telnet(rfc2217) port? A raw TCP "
                                                      "port is named socket://."}
                                 : SerialError{SerialErrorKind::IoError, late + "."});
            return Step::Failed;
        }
    }
    return Step::Failed;
}

bool Rfc2217Transport::Configure(unsigned baud, Parity parity) {
    if (!setting_up_) {
        // A new line on a port in use: the reader answers; a hang-up now is a lost port.
        return SetLine({baud, parity}, Clock::now() + open_timeout_) == Step::Done;
    }
    line_ = Line{baud, parity};
    return Finish(SetLine(*line_, tries_.Deadline()));
}

Rfc2217Transport::Step Rfc2217Transport::SetLine(const Line& line, Clock::time_point deadline) {
    const auto asked = Clock::now();
    const unsigned baud = line.baud;
    const std::array<std::uint8_t, 4> speed{
        static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
        static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
    const std::uint8_t data_size[] = {8};
    const std::uint8_t parity_value[] = {ParityValue(line.parity)};
    const std::uint8_t stop_size[] = {tn::kStopBitsOne};
    if (!Request(tn::ComPortCommand::SetBaudRate, speed) ||
        !Request(tn::ComPortCommand::SetDataSize, data_size) ||
        !Request(tn::ComPortCommand::SetParity, parity_value) ||
        !Request(tn::ComPortCommand::SetStopSize, stop_size)) {
        return setting_up_ ? Step::HungUp : Step::Failed;
    }
    using C = tn::ComPortCommand;
    const C asked_for[] = {C::SetBaudRate, C::SetDataSize, C::SetParity, C::SetStopSize};
    const Wait wait = Await(
        [&] {
            return std::all_of(std::begin(asked_for), std::end(asked_for),
                               [&](C c) { return Answer(c).has_value(); });
        },
        deadline);
    if (wait != Wait::Done) {
        if (wait == Wait::Closed && !setting_up_) {
            return Step::Failed;  // the reader has reported the lost connection
        }
        return Failure(wait, "confirm the line settings", false);
    }
    if (const Step checked = CheckAppliedLine(line); checked != Step::Done) {
        return checked;
    }
    if (!round_trip_known_) {
        round_trip_known_ = true;
        SetRoundTrip(std::chrono::duration_cast<milliseconds>(Clock::now() - asked));
    }
    return PrepareLine();
}

Rfc2217Transport::Step Rfc2217Transport::PrepareLine() {
    if (line_prepared_) {
        return Step::Done;
    }
    // As a local port: no flow control, DTR and RTS off, both directions purged. The server
    // acts on the stream in order, so what is sent after these finds them done; their
    // answers are not waited for (ser2net cannot set the modem lines of a pseudo-terminal
    // and never answers those).
    line_prepared_ = true;
    using C = tn::ComPortCommand;
    const std::pair<C, std::uint8_t> steps[] = {{C::SetControl, tn::kControlNoFlowControl},
                                                {C::SetControl, tn::kControlDtrOff},
                                                {C::SetControl, tn::kControlRtsOff},
                                                {C::PurgeData, tn::kPurgeBoth}};
    for (const auto& [command, value] : steps) {
        const std::uint8_t bytes[] = {value};
        if (!Request(command, bytes)) {
            return setting_up_ ? Step::HungUp : Step::Failed;
        }
    }
    return socket_.IsOpen() ? Step::Done : Step::HungUp;
}

Rfc2217Transport::Step Rfc2217Transport::CheckAppliedLine(const Line& line) {
    using C = tn::ComPortCommand;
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
    if (got_baud != line.baud) {
        wrong = "speed " + std::to_string(got_baud) + " instead of " + std::to_string(line.baud);
    } else if (size.size() != 1 || size[0] != 8) {
        wrong = "data size " + (size.empty() ? std::string("?") : std::to_string(size[0])) +
                " instead of 8";
    } else if (par.size() != 1 || par[0] != ParityValue(line.parity)) {
        const int code = par.empty() ? 0 : par[0];
        wrong = "parity code " + std::to_string(code) + " instead of " + ParityWord(line.parity);
    } else if (stop.size() != 1 || stop[0] != tn::kStopBitsOne) {
        wrong = "stop size " + (stop.empty() ? std::string("?") : std::to_string(stop[0])) +
                " instead of 1";
    }
    if (!wrong.empty()) {
        SetError({SerialErrorKind::UnsupportedSetting, socket_.Peer() + " applied " + wrong + "."});
        return Step::Failed;
    }
    return Step::Done;
}

PortTransport::IoResult Rfc2217Transport::WriteChunk(const std::uint8_t* data, std::size_t size,
                                                     std::size_t& sent) {
    const std::span<const std::uint8_t> chunk(data, size);
    const std::vector<std::uint8_t> wire = tn::EscapeData(chunk);
    std::size_t wire_sent = 0;
    IoResult result = IoResult::Ok;
    {
        std::lock_guard lock(send_mutex_);
        result = SendChunk(wire.data(), wire.size(), wire_sent);
    }
    sent = tn::DataBytesIn(chunk, wire_sent);
    return result;
}

bool Rfc2217Transport::PrepareReader() {
    if (!ServerTransport::PrepareReader()) {
        return false;
    }
    // From now on only the reader reads the socket: a Configure waits for its answers.
    setting_up_ = false;
    std::lock_guard lock(mutex_);
    reader_running_ = true;
    return true;
}

void Rfc2217Transport::ReleaseReader() {
    ServerTransport::ReleaseReader();
    std::lock_guard lock(mutex_);
    reader_running_ = false;
    deliver_ = nullptr;
    changed_.notify_all();
}

void Rfc2217Transport::StopOpening() {
    ServerTransport::StopOpening();
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
}

bool Rfc2217Transport::ReadLoop(const Deliver& deliver) {
    std::vector<std::uint8_t> early;
    {
        std::lock_guard lock(mutex_);
        early.swap(pending_);
        deliver_ = &deliver;
    }
    if (!early.empty()) {
        deliver(early.data(), early.size());
    }
    const bool lost = ReadSocket(
        [this](const std::uint8_t* data, std::size_t size) { decoder_.Feed(data, size, *this); });
    // Nothing can answer a Configure any more: it must not wait for the reader.
    std::lock_guard lock(mutex_);
    deliver_ = nullptr;
    connection_failed_ = true;
    changed_.notify_all();
    return lost;
}

void Rfc2217Transport::OnData(const std::uint8_t* data, std::size_t size) {
    const Deliver* deliver = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (deliver_ == nullptr) {  // read before the reader took over
            words_.Add(data, size);
            if (pending_.size() + size > kMaxHeldBeforeReader) {
                flooded_ = true;  // kept no further: the set-up ends
                return;
            }
            pending_.insert(pending_.end(), data, data + size);
            return;
        }
        deliver = deliver_;
    }
    (*deliver)(data, size);  // outside the lock: the channel's hook may take its time
}

void Rfc2217Transport::OnNegotiation(std::uint8_t command, std::uint8_t option) {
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

void Rfc2217Transport::OnSubnegotiation(std::uint8_t option,
                                        std::span<const std::uint8_t> payload) {
    if (option != tn::kOptionComPort || payload.empty() || payload[0] < tn::kServerAnswerOffset) {
        return;  // line and modem state notices, and anything else, carry nothing for us
    }
    std::lock_guard lock(mutex_);
    answers_[static_cast<std::uint8_t>(payload[0] - tn::kServerAnswerOffset)] =
        std::vector<std::uint8_t>(payload.begin() + 1, payload.end());
    changed_.notify_all();
}

bool Rfc2217Transport::Send(const std::vector<std::uint8_t>& bytes, SerialError& error) {
    std::size_t sent = 0;
    std::lock_guard lock(send_mutex_);
    return socket_.Send(bytes.data(), bytes.size(), sent,
                        Clock::now() + milliseconds(kChunkTimeoutMs), error) == TcpSocket::Io::Ok;
}

void Rfc2217Transport::Negotiate(std::uint8_t command, std::uint8_t option) {
    {
        std::lock_guard lock(mutex_);
        (command == tn::kWill || command == tn::kWont ? said_will_ : said_do_)[option] = true;
    }
    SerialError ignored;
    Send(tn::Negotiation(command, option), ignored);
}

bool Rfc2217Transport::Request(tn::ComPortCommand command, std::span<const std::uint8_t> value) {
    {
        std::lock_guard lock(mutex_);
        answers_.erase(static_cast<std::uint8_t>(command));
    }
    SerialError error;
    if (!Send(tn::ComPortRequest(command, value), error)) {
        if (!setting_up_) {
            SetError({error.kind == SerialErrorKind::None ? SerialErrorKind::IoError : error.kind,
                      error.message.empty() ? "Sending to " + socket_.Peer() + " timed out."
                                            : error.message});
        }
        return false;
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> Rfc2217Transport::Answer(
    tn::ComPortCommand command) const {
    const auto it = answers_.find(static_cast<std::uint8_t>(command));
    if (it == answers_.end()) {
        return std::nullopt;
    }
    return it->second;
}

Rfc2217Transport::Wait Rfc2217Transport::Await(const std::function<bool()>& done,
                                               Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (done()) {
            return Wait::Done;
        }
        if (stopped_) {
            return Wait::Stopped;
        }
        if (flooded_) {
            return Wait::Flooded;
        }
        if (connection_failed_) {
            return Wait::Closed;
        }
        if (Clock::now() >= deadline) {
            return Wait::TimedOut;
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
        const auto read = socket_.ReceiveBefore(deadline, buffer.data(), buffer.size(), got, error);
        if (read == TcpSocket::Read::Data) {
            decoder_.Feed(buffer.data(), got, *this);
        } else if (read == TcpSocket::Read::Closed || read == TcpSocket::Read::Failed) {
            socket_.Close();
            lock.lock();
            connection_failed_ = true;
            continue;
        } else if (read == TcpSocket::Read::Stopped) {
            lock.lock();
            stopped_ = true;
            continue;
        }
        lock.lock();
    }
}

}  // namespace

std::unique_ptr<PortTransport> MakeRfc2217Transport(PortTransport::ErrorSink errors) {
    return std::make_unique<Rfc2217Transport>(std::move(errors));
}

}  // namespace tovra
