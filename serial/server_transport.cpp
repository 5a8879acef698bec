/*
 * Gathers what a serial port server prints while a connection is set up, paces the tries after it
 * hangs up, and carries the TcpSocket plumbing that server-based transports share. ServerWords
 * keeps the printable words of each try, and NewTry sets them aside so that a silent try still
 * shows an earlier try's words. SetUpTries sleeps between tries until the deadline, after which
 * HungUp builds the Busy error from those words. ServerTransport maps socket results onto IoResult
 * and SetError, and ReadSocket loops until the reader's stop or the loss of the connection.
 */
#include "serial/server_transport.h"

#include <algorithm>
#include <array>
#include <utility>

#include "serial/wait_time.h"

namespace tovra {

namespace {
// Add takes no more bytes once text_ holds this many characters.
constexpr std::size_t kMaxWords = 80;
constexpr std::chrono::milliseconds kFirstPause{100};
constexpr std::chrono::milliseconds kLongestPause{800};
}  // namespace

void ServerWords::Add(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size && text_.size() < kMaxWords; ++i) {
        const std::uint8_t c = data[i];
        // Only printable ASCII other than the space is kept. One space joins two words and none
        // leads, so CR LF, Port, two blanks, busy, CR LF gives "Port busy".
        if (c > 0x20 && c < 0x7F) {
            if (gap_ && !text_.empty()) {
                text_.push_back(' ');
            }
            gap_ = false;
            text_.push_back(static_cast<char>(c));
        } else {
            gap_ = true;  // blanks, line ends and other bytes part words
        }
    }
}

void ServerWords::NewTry() {
    if (!text_.empty()) {
        // A try that said nothing leaves earlier_ as it was; the clear then empties the moved-from
        // text_.
        earlier_ = std::move(text_);
    }
    text_.clear();
    gap_ = false;
}

bool SetUpTries::Again(TcpSocket& socket) {
    // tries_ of 1, 2 and 3 give pauses of 100, 200 and 400 ms. The shift stops at 3, so every
    // later pause is 800 ms.
    const auto pause = std::min(kFirstPause * (1 << std::min(tries_ - 1, 3)), kLongestPause);
    const auto next = Clock::now() + pause;
    if (next >= deadline_) {
        return false;
    }
    if (!socket.Pause(next)) {
        return false;
    }
    ++tries_;
    return true;
}

SerialError SetUpTries::HungUp(const std::string& words) const {
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
    std::string details;
    if (!words.empty()) {
        details = "it said \"" + words + "\"; ";
    }
    details += tries_ == 1 ? std::string("1 try") : std::to_string(tries_) + " tries";
    details +=
        " in " + SecondsText(std::chrono::milliseconds((spent.count() + 50) / 100 * 100)) + " s";
    return {SerialErrorKind::Busy,
            "the server closed the connection: its serial port may be in use by another "
            "client (" +
                details + ")"};
}

SerialError SetUpStopped(const std::string& peer) {
    return {SerialErrorKind::IoError, "Setting up the connection to " + peer + " was stopped."};
}

bool ServerTransport::PrepareReader() {
    if (!socket_.PrepareStop()) {
        SetError(
            {SerialErrorKind::IoError, "Could not prepare the reader for " + socket_.Peer() + "."});
        return false;
    }
    return true;
}

std::chrono::milliseconds ServerTransport::RoundTrip() const {
    std::lock_guard lock(round_trip_mutex_);
    return round_trip_;
}

void ServerTransport::SetRoundTrip(std::chrono::milliseconds round_trip) {
    std::lock_guard lock(round_trip_mutex_);
    round_trip_ = round_trip;
}

PortTransport::IoResult ServerTransport::SendChunk(const std::uint8_t* wire, std::size_t size,
                                                   std::size_t& wire_sent) {
    SerialError error;
    // A timeout sets no error. Closed and Failed both record their error and come back as Gone and
    // Failed.
    switch (socket_.Send(wire, size, wire_sent,
                         Clock::now() + std::chrono::milliseconds(kChunkTimeoutMs), error)) {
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

bool ServerTransport::ReadSocket(
    const std::function<void(const std::uint8_t*, std::size_t)>& take) {
    std::array<std::uint8_t, kChunkSize> buffer{};
    for (;;) {
        std::size_t got = 0;
        SerialError error;
        switch (socket_.Receive(buffer.data(), buffer.size(), got, error)) {
            case TcpSocket::Read::Data:
                // buffer is refilled on the next pass, so take must copy whatever it keeps.
                take(buffer.data(), got);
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

}  // namespace tovra
