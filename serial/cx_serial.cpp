// Channel logic shared by every transport: open order, chunked writing with bounded retries,
// reader start and stop. What differs per OS and per kind of port is behind PortTransport.
#include "serial/cx_serial.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <system_error>
#include <utility>

#include "serial/port_name.h"
#include "serial/port_transport.h"
#include "serial/shared_reader.h"

namespace tovra {

namespace {
// The channel whose reader thread of its own runs on this thread, if any.
thread_local const CXSerial* reader_of = nullptr;
// The channel whose bytes the shared reader is handing over on this thread, if any.
thread_local const CXSerial* handling_now = nullptr;
}  // namespace

CXSerial::CXSerial(const Construction& made) : registry_(made.transports_) {}

CXSerial::~CXSerial() {
    // Channel<T> has stopped the reader already; this releases the port.
    Close();
}

bool CXSerial::IsOpen() const {
    const PortTransport* transport = Transport();
    return transport != nullptr && transport->IsOpen();
}

bool CXSerial::Open(const std::string& port, unsigned baud, Parity parity) {
    bool reader_running = false;
    {
        std::lock_guard lock(reader_mutex_);
        reader_running = !reader_ended_;
    }
    // A port whose reader ended (device gone) is reopened in full: reconfiguring the dead
    // handle would leave a channel that looks open and never receives.
    if (IsOpen() && port == port_ && reader_running) {
        return SetState(baud, parity);
    }
    return OpenPort(port, baud, parity);
}

bool CXSerial::CheckLineSetting(unsigned baud, Parity parity) {
    static constexpr unsigned kSpeeds[] = {1200,  1800,  2400,  4800,  9600,
                                           19200, 38400, 57600, 115200};
    if (std::find(std::begin(kSpeeds), std::end(kSpeeds), baud) == std::end(kSpeeds)) {
        SetError({SerialErrorKind::UnsupportedSetting,
                  "Speed " + std::to_string(baud) + " is not supported; choose 1200 to 115200."});
        return false;
    }
    if (!ParityFromCode(ParityCode(parity))) {
        SetError(
            {SerialErrorKind::UnsupportedSetting, "Parity " + std::to_string(ParityCode(parity)) +
                                                      " is not supported; use none, odd or even."});
        return false;
    }
    return true;
}

PortTransport* CXSerial::TransportFor(const std::string& port) {
    std::lock_guard lock(transports_mutex_);
    if (opening_stopped_) {
        SetError({SerialErrorKind::IoError, "Opening " + port + " was stopped."});
        return nullptr;
    }
    const std::string scheme = PortScheme(port);
    if (const auto made = transports_.find(scheme); made != transports_.end()) {
        return made->second.get();
    }
    const TransportFactory* make = registry_.Find(scheme);
    if (make == nullptr) {
        SetError({SerialErrorKind::NotFound,
                  port + " names no port this tool can reach: " +
                      (scheme.empty() ? std::string("a local port") : scheme + "://") +
                      " is not one of " + registry_.SchemeList() + "."});
        return nullptr;
    }
    std::unique_ptr<PortTransport> transport =
        (*make)([this](SerialError e) { Report(std::move(e)); });
    PortTransport* raw = transport.get();
    transports_.emplace(scheme, std::move(transport));
    return raw;
}

bool CXSerial::OpenPort(const std::string& port, unsigned baud, Parity parity) {
    Close();
    port_ = port;
    SetError({});
    if (!CheckLineSetting(baud, parity)) {
        return false;
    }
    PortTransport* transport = TransportFor(port);
    if (transport == nullptr) {
        return false;
    }
    active_ = transport;
    transport->SetOpenTimeout(open_timeout_);
    {
        // Held so that a Write on another thread never sees a half-configured port.
        std::lock_guard lock(write_lock_);
        // Open purges both directions; the reader never purges, so a Write issued right
        // after this returns cannot be aborted by the reader's start-up.
        if (!transport->Open(port)) {
            return false;
        }
        if (!transport->Configure(baud, parity)) {
            transport->Close();
            return false;
        }
    }
    OnOpened();
    // An open port that never receives would look healthy while every reply is lost.
    if (!StartReader()) {
        SerialError why = LastError();
        if (why.kind == SerialErrorKind::None) {
            why = {SerialErrorKind::IoError, "Could not start reading from " + port + "."};
        }
        Close();
        SetError(why);
        return false;
    }
    return true;
}

bool CXSerial::SetState(unsigned baud, Parity parity) {
    if (!IsOpen()) {
        SetError({SerialErrorKind::IoError, "No port is open."});
        return false;
    }
    SetError({});
    if (!CheckLineSetting(baud, parity)) {
        return false;
    }
    std::lock_guard lock(write_lock_);
    return Transport()->Configure(baud, parity);
}

bool CXSerial::Close() {
    PortTransport* transport = Transport();
    if (transport == nullptr) {
        return true;  // never opened
    }
    if (reader_.joinable() && reader_.get_id() == std::this_thread::get_id()) {
        // Misuse from OnByte/OnPortLost: the reader cannot join itself, and closing the
        // port under its feet would leave it reading a released handle. Only ask it to end.
        transport->SignalStop();
        return true;
    }
    if (handling_now == this) {
        StopReader();  // the same misuse on the shared reader: no more bytes, port kept
        return true;
    }
    StopReader();
    std::lock_guard lock(write_lock_);  // a Write on another thread finishes first
    if (transport->IsOpen()) {
        transport->Close();
    }
    return true;
}

bool CXSerial::Write(const std::uint8_t* data, std::size_t length) {
    if (length == 0) {
        return true;
    }
    if (data == nullptr) {
        SetError({SerialErrorKind::IoError, "Nothing to write: no data was given."});
        return false;
    }
    std::lock_guard lock(write_lock_);
    PortTransport* transport = Transport();
    std::size_t written = 0;
    int failures = 0;  // consecutive attempts that moved no byte
    while (written < length) {
        if (transport == nullptr || !transport->IsOpen()) {
            SetError({SerialErrorKind::IoError, "The port is not open."});
            return false;
        }
        const std::size_t chunk = std::min(length - written, PortTransport::kChunkSize);
        std::size_t sent = 0;
        using IoResult = PortTransport::IoResult;
        const IoResult result = transport->WriteChunk(data + written, chunk, sent);
        // What went out counts exactly, even from an attempt that timed out or failed, so
        // the next attempt starts at the first unsent byte: nothing twice, nothing skipped.
        written += std::min(sent, chunk);
        if (result == IoResult::Gone) {
            return false;  // the transport said why
        }
        if (sent > 0) {
            failures = 0;  // a slow line that keeps taking bytes is not stuck
            if (result == IoResult::Ok) {
                continue;
            }
        }
        if (++failures >= PortTransport::kMaxChunkAttempts) {
            if (result != IoResult::Failed) {
                SetError({SerialErrorKind::IoError,
                          "Writing to " + port_ + " timed out: the device is not taking data."});
            }
            return false;
        }
    }
    return true;
}

bool CXSerial::StartReader() {
    if (!IsOpen()) {
        return false;
    }
    StopReader();  // std::thread must not be overwritten while it can still be joined
    PortTransport& transport = *Transport();
    {
        std::lock_guard lock(error_mutex_);
        reader_error_ = {};
    }
    if (StartSharedReader(transport)) {
        return true;
    }
    if (!transport.PrepareReader()) {
        transport.ReleaseReader();
        return false;
    }
    {
        std::lock_guard lock(reader_mutex_);
        reader_ended_ = false;
    }
    try {
        reader_ = std::thread(&CXSerial::ReaderMain, this);
    } catch (const std::system_error& e) {
        {
            std::lock_guard lock(reader_mutex_);
            reader_ended_ = true;
        }
        transport.ReleaseReader();
        SetError({SerialErrorKind::IoError,
                  std::string("Could not start the port's reader thread: ") + e.what()});
        return false;
    }
    return true;
}

bool CXSerial::StartSharedReader(PortTransport& transport) {
    const int fd = transport.ReadableFd();
    if (fd < 0) {
        return false;
    }
    SharedReader* shared = SharedReader::Instance();
    if (shared == nullptr) {
        return false;
    }
    std::lock_guard lock(reader_mutex_);
    reader_ended_ = false;
    shared_token_ = shared->Watch(fd, [this](short events) { return OnSharedReadable(events); });
    if (shared_token_ == 0) {
        reader_ended_ = true;
        return false;  // a thread of its own, then
    }
    shared_ = shared;
    return true;
}

bool CXSerial::OnSharedReadable(short events) {
    handling_now = this;
    const bool open = Transport()->ReadAvailable(
        events, [this](const std::uint8_t* data, std::size_t count) { Deliver(data, count); });
    if (!open) {
        OnPortLost();
        std::lock_guard lock(reader_mutex_);
        reader_ended_ = true;
    }
    handling_now = nullptr;
    return open;
}

bool CXSerial::StopReader() {
    std::uint64_t token = 0;
    SharedReader* shared = nullptr;
    {
        std::lock_guard lock(reader_mutex_);
        token = shared_token_;
        shared = shared_;
    }
    if (token != 0) {
        // Waits for a handler of this channel that is running now, unless this is it.
        shared->Unwatch(token);
        std::lock_guard lock(reader_mutex_);
        reader_ended_ = true;
        if (handling_now == this) {
            // Kept: a stop from another thread then still waits for this handler to end.
            return false;
        }
        shared_token_ = 0;
        return true;
    }
    if (!reader_.joinable()) {
        return true;
    }
    PortTransport& transport = *Transport();  // a reader exists only after a full open
    if (reader_.get_id() == std::this_thread::get_id()) {
        transport.SignalStop();
        return false;
    }
    transport.SignalStop();
    {
        // An idle reader wakes on the stop at once; this only bounds the wait for a busy one.
        std::unique_lock lock(reader_mutex_);
        reader_ended_cv_.wait_for(lock, std::chrono::milliseconds(kReaderStopGraceMs),
                                  [this] { return reader_ended_; });
    }
    // Every wait in the reader is bounded or woken by the stop, so it always ends; joining
    // it means OnByte/OnPortLost can no longer run once this returns.
    reader_.join();
    transport.ReleaseReader();
    return true;
}

SerialError CXSerial::LastError() const {
    std::lock_guard lock(error_mutex_);
    return last_error_;
}

SerialError CXSerial::ReaderError() const {
    std::lock_guard lock(error_mutex_);
    return reader_error_;
}

std::string CXSerial::PortName() const {
    return port_;
}

std::chrono::milliseconds CXSerial::LinkRoundTrip() const {
    const PortTransport* transport = Transport();
    return transport != nullptr ? transport->RoundTrip() : std::chrono::milliseconds(0);
}

void CXSerial::SetOpenTimeout(std::chrono::milliseconds timeout) {
    open_timeout_ = timeout;
}

void CXSerial::StopOpening() {
    std::lock_guard lock(transports_mutex_);
    opening_stopped_ = true;
    for (const auto& [scheme, transport] : transports_) {
        transport->StopOpening();
    }
}

void CXSerial::ReaderMain() {
    reader_of = this;
    const bool gone = Transport()->ReadLoop(
        [this](const std::uint8_t* data, std::size_t count) { Deliver(data, count); });
    if (gone) {
        OnPortLost();
    }
    {
        std::lock_guard lock(reader_mutex_);
        reader_ended_ = true;
    }
    reader_of = nullptr;
    reader_ended_cv_.notify_all();
}

void CXSerial::Deliver(const std::uint8_t* data, std::size_t count) {
    // Counted before the bytes are handed on, so that a reply seen is never newer than
    // the count.
    bytes_received_.fetch_add(count, std::memory_order_relaxed);
    for (std::size_t i = 0; i < count; ++i) {
        OnByte(data[i]);
    }
}

void CXSerial::SetError(SerialError error) {
    std::lock_guard lock(error_mutex_);
    last_error_ = std::move(error);
}

void CXSerial::Report(SerialError error) {
    std::lock_guard lock(error_mutex_);
    // The reader's: its own thread's, or the shared reader's while it hands this channel's
    // bytes over.
    const bool reader = reader_of == this || handling_now == this;
    (reader ? reader_error_ : last_error_) = std::move(error);
}

}  // namespace tovra
