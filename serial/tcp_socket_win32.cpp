// TCP on Windows: a non-blocking Winsock socket. The reader waits on the socket's event
// (WSAEventSelect) and the stop event together, as the serial reader waits on the port.
// Winsock first: windows.h must not bring in the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <optional>

#include "serial/tcp_socket.h"
#include "serial/wait_time.h"
#include "serial/win32_error.h"
#include "serial/win32_handle.h"

namespace tovra {

namespace {

// Winsock is started once for the process and left running: it is torn down at exit.
bool StartWinsock() {
    // A function-local static runs its initializer once, even across threads. A failed start is
    // remembered and never tried again.
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

using Stage = SocketStage;

// The one place where an OS error code of a socket becomes a kind and a message.
SerialError Describe(int err, const std::string& peer, Stage stage) {
    SocketTrouble trouble = SocketTrouble::Other;
    switch (err) {
        case WSAECONNREFUSED:
            trouble = SocketTrouble::Refused;
            break;
        case WSAENETUNREACH:
        case WSAEHOSTUNREACH:
        case WSAENETDOWN:
            trouble = SocketTrouble::Unreachable;
            break;
        case WSAETIMEDOUT:
            trouble = SocketTrouble::TimedOut;
            break;
        case WSAECONNRESET:
        case WSAECONNABORTED:
        // WSAESHUTDOWN is sorted with the resets, so a transfer reports DeviceGone.
        case WSAESHUTDOWN:
            trouble = SocketTrouble::Reset;
            break;
        default:
            break;
    }
    return DescribeSocketTrouble(trouble, stage, peer, Win32ErrorText(static_cast<DWORD>(err)));
}

// Waits until the socket can be written (connect finished, or room to send): > 0 ready,
// 0 timed out, -1 failed, -2 closed or refused, -3 stopped. With a stop event, the wait
// looks at it every few milliseconds (WSAPoll waits on sockets only).
int WaitWritable(SOCKET s, TcpSocket::Clock::time_point deadline, HANDLE stop = nullptr) {
    // With a stop, the poll is cut into slices of at most 20 ms, so a set stop is noticed within
    // about that time.
    constexpr int kStopLookMs = 20;
    for (;;) {
        if (stop != nullptr && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) {
            return -3;
        }
        const int left = MillisecondsLeft(deadline);
        const int slice = stop != nullptr ? std::min(left, kStopLookMs) : left;
        WSAPOLLFD p{};
        p.fd = s;
        p.events = POLLWRNORM;
        const int ready = WSAPoll(&p, 1, slice);
        if (ready < 0) {
            return -1;
        }
        // An error or hang-up without writability is how a refused or reset connection shows up
        // here.
        if (ready > 0 && (p.revents & (POLLERR | POLLHUP)) != 0 && (p.revents & POLLWRNORM) == 0) {
            return -2;
        }
        // Returns once the socket is ready, or once a slice has covered all the time left. With 45
        // ms left and a stop, it polls for 20, then 20, then 5 ms, and that last empty slice
        // returns 0.
        if (ready > 0 || left <= slice) {
            return ready;
        }
    }
}

}  // namespace

struct TcpSocket::Os {
    // Atomic so that IsOpen may read it on any thread. Close takes it with an exchange, so only
    // one caller closes a given socket.
    std::atomic<SOCKET> socket{INVALID_SOCKET};
    UniqueHandle socket_event;  // FD_READ | FD_CLOSE, for every wait to receive
    // Made by PrepareStop and dropped by ReleaseStop; while it is absent, the reader waits on the
    // socket alone.
    UniqueHandle reader_stop;
    // Made with the socket and kept until it goes, so that any thread may set it at any
    // time.
    UniqueHandle set_up_stop = MakeManualEvent();
    std::string peer;
};

TcpSocket::TcpSocket() : os_(std::make_unique<Os>()) {}

TcpSocket::~TcpSocket() {
    Close();
}

bool TcpSocket::Connect(const std::string& host, const std::string& port,
                        Clock::time_point deadline, SerialError& error) {
    Close();
    os_->peer = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
    if (SetUpStopped()) {
        error = ConnectStopped(os_->peer);
        return false;
    }
    const auto started = Clock::now();
    // Winsock starts on the first Connect, after the stop check, not when the socket object is
    // made.
    if (!StartWinsock()) {
        error = {SerialErrorKind::IoError, "Windows sockets could not be started."};
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const int gai = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (gai != 0) {
        error = {SerialErrorKind::NotFound,
                 "Unknown host " + host + " (" + Win32ErrorText(static_cast<DWORD>(gai)) + ")."};
        return false;
    }
    constexpr int kStopped = -1;
    int err = WSAETIMEDOUT;
    // The loop ends once an address connects (err 0) or the stop is seen. Because err starts at
    // WSAETIMEDOUT, a list with no addresses reports no answer.
    for (const addrinfo* a = found; a != nullptr && err != 0 && err != kStopped; a = a->ai_next) {
        // A socket that cannot be made moves on to the next address without looking at the
        // deadline.
        SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) {
            err = WSAGetLastError();
            continue;
        }
        u_long non_blocking = 1;
        ioctlsocket(s, FIONBIO, &non_blocking);
        err = 0;
        if (connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
            err = WSAGetLastError();
            // WSAEWOULDBLOCK is Winsock's sign that a non-blocking connect is under way.
            if (err == WSAEWOULDBLOCK) {
                const int ready = WaitWritable(s, deadline, os_->set_up_stop.Get());
                int so_error = 0;
                int len = sizeof so_error;
                getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &len);
                // The wait's result picks the code. The stop gives kStopped and the deadline gives
                // a timeout. A failed or closed wait gives SO_ERROR, or WSAECONNREFUSED when
                // SO_ERROR is 0. Readiness gives SO_ERROR itself, which is 0 when connected. A
                // refused connect, for example, waits -2, SO_ERROR holds WSAECONNREFUSED, and
                // Describe sorts that as Refused.
                err = ready == -3  ? kStopped
                      : ready == 0 ? WSAETIMEDOUT
                      : ready < 0  ? (so_error != 0 ? so_error : WSAECONNREFUSED)
                                   : so_error;
            }
        }
        if (err != 0) {
            closesocket(s);
            // A failed socket is closed before the next address is tried; the stop or a passed
            // deadline ends the tries.
            if (err == kStopped || Clock::now() >= deadline) {
                break;
            }
            continue;
        }
        const BOOL one = TRUE;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
        // Stored only once connected; its event is made later, by the first receive.
        os_->socket = s;
    }
    freeaddrinfo(found);
    if (err == kStopped) {
        error = ConnectStopped(os_->peer);
        return false;
    }
    if (err == WSAETIMEDOUT) {
        error = ConnectTimedOut(
            os_->peer, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - started));
        return false;
    }
    if (err != 0) {
        error = Describe(err, os_->peer, Stage::Connect);
        return false;
    }
    return true;
}

bool TcpSocket::IsOpen() const {
    return os_->socket.load() != INVALID_SOCKET;
}

void TcpSocket::Close() {
    const SOCKET s = os_->socket.exchange(INVALID_SOCKET);
    if (s != INVALID_SOCKET) {
        closesocket(s);
    }
    // The event was bound to the old socket. Dropping it makes the next connection's first receive
    // select a new one.
    os_->socket_event.Reset();
}

std::string TcpSocket::Peer() const {
    return os_->peer;
}

TcpSocket::Io TcpSocket::Send(const std::uint8_t* data, std::size_t size, std::size_t& sent,
                              Clock::time_point deadline, SerialError& error) {
    sent = 0;
    // Loaded once, so the whole send works on the socket that was open when it began.
    const SOCKET s = os_->socket.load();
    while (sent < size) {
        const int n = send(s, reinterpret_cast<const char*>(data + sent),
                           static_cast<int>(std::min<std::size_t>(size - sent, 1 << 20)), 0);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        const int err = WSAGetLastError();
        // Any error other than would-block ends the send: a reset gives Closed, anything else
        // gives Failed.
        if (err != WSAEWOULDBLOCK) {
            error = Describe(err, os_->peer, Stage::Transfer);
            return error.kind == SerialErrorKind::DeviceGone ? Io::Closed : Io::Failed;
        }
        // No stop here: the send ends only when it is done, on an error, or at its deadline.
        const int ready = WaitWritable(s, deadline);
        if (ready == 0) {
            return Io::TimedOut;
        }
        if (ready < 0) {
            // A failed wait and a hang-up are both reported as a reset, so the caller sees Closed.
            error = Describe(WSAECONNRESET, os_->peer, Stage::Transfer);
            return Io::Closed;
        }
    }
    // Reached only when all size bytes went out; a size of 0 returns Ok at once.
    return Io::Ok;
}

namespace {

// Reads what is there, or waits for the socket's event, the stop or the deadline.
TcpSocket::Read ReceiveWithStop(SOCKET s, UniqueHandle& socket_event, HANDLE stop,
                                std::optional<TcpSocket::Clock::time_point> deadline,
                                const std::string& peer, std::uint8_t* buffer, std::size_t capacity,
                                std::size_t& got, SerialError& error) {
    using Read = TcpSocket::Read;
    got = 0;
    // The event is made on the first receive of a connection and bound to FD_READ and FD_CLOSE. If
    // it cannot be made or bound, the wait ends as Failed.
    if (!socket_event.Valid()) {
        socket_event = UniqueHandle(WSACreateEvent());
        if (!socket_event.Valid() ||
            WSAEventSelect(s, socket_event.Get(), FD_READ | FD_CLOSE) != 0) {
            error = Describe(WSAGetLastError(), peer, Stage::Transfer);
            return Read::Failed;
        }
    }
    for (;;) {
        // Read first: FD_READ is raised again only after a recv, so data already there
        // must not wait for an event.
        const int n = recv(s, reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return Read::Data;
        }
        if (n == 0) {
            error = {SerialErrorKind::DeviceGone,
                     "The connection to " + peer + " was closed by the server."};
            return Read::Closed;
        }
        const int err = WSAGetLastError();
        if (err != WSAEWOULDBLOCK) {
            error = Describe(err, peer, Stage::Transfer);
            return error.kind == SerialErrorKind::DeviceGone ? Read::Closed : Read::Failed;
        }
        HANDLE handles[2] = {socket_event.Get(), stop};
        // Without a stop, only the socket's event is waited on, so no null handle reaches
        // WaitForMultipleObjects.
        const DWORD count = stop != nullptr ? 2 : 1;
        const DWORD wait = deadline ? static_cast<DWORD>(MillisecondsLeft(*deadline)) : INFINITE;
        const DWORD r = WaitForMultipleObjects(count, handles, FALSE, wait);
        // When several objects are set, the lowest index is reported, so pending socket events are
        // handled before the stop is seen.
        if (r == WAIT_OBJECT_0 + 1) {
            return Read::Stopped;
        }
        if (r == WAIT_TIMEOUT) {
            return Read::TimedOut;
        }
        if (r != WAIT_OBJECT_0) {
            error = Describe(static_cast<int>(GetLastError()), peer, Stage::Transfer);
            return Read::Failed;
        }
        WSANETWORKEVENTS events{};
        // The recorded events are not examined; the next recv itself reports the data, the close
        // or the error.
        WSAEnumNetworkEvents(s, socket_event.Get(), &events);  // resets the event
    }
}

// A handle not yet made passes as null, which ReceiveWithStop reads as no stop.
HANDLE OrNull(const UniqueHandle& h) {
    return h.Valid() ? h.Get() : nullptr;
}

}  // namespace

TcpSocket::Read TcpSocket::Receive(std::uint8_t* buffer, std::size_t capacity, std::size_t& got,
                                   SerialError& error) {
    return ReceiveWithStop(os_->socket.load(), os_->socket_event, OrNull(os_->reader_stop),
                           std::nullopt, os_->peer, buffer, capacity, got, error);
}

TcpSocket::Read TcpSocket::ReceiveBefore(Clock::time_point deadline, std::uint8_t* buffer,
                                         std::size_t capacity, std::size_t& got,
                                         SerialError& error) {
    return ReceiveWithStop(os_->socket.load(), os_->socket_event, OrNull(os_->set_up_stop),
                           deadline, os_->peer, buffer, capacity, got, error);
}

bool TcpSocket::PrepareStop() {
    // Each reader gets a new event; false when none could be made.
    os_->reader_stop = MakeManualEvent();
    return os_->reader_stop.Valid();
}

void TcpSocket::SignalStop() {
    // Before PrepareStop or after ReleaseStop there is no event to set, so the call does nothing.
    if (os_->reader_stop.Valid()) {
        SetEvent(os_->reader_stop.Get());
    }
}

void TcpSocket::ReleaseStop() {
    os_->reader_stop.Reset();
}

void TcpSocket::StopSetUp() {
    if (os_->set_up_stop.Valid()) {
        SetEvent(os_->set_up_stop.Get());
    }
}

bool TcpSocket::SetUpStopped() const {
    // A wait with a zero timeout only reads the event's state.
    return os_->set_up_stop.Valid() &&
           WaitForSingleObject(os_->set_up_stop.Get(), 0) == WAIT_OBJECT_0;
}

bool TcpSocket::Pause(Clock::time_point until) {
    if (!os_->set_up_stop.Valid()) {
        // Without the event, this is a plain sleep for the time left, always reported as finished.
        Sleep(static_cast<DWORD>(MillisecondsLeft(until)));
        return true;
    }
    // False only when the stop was set before until came.
    return WaitForSingleObject(os_->set_up_stop.Get(),
                               static_cast<DWORD>(MillisecondsLeft(until))) != WAIT_OBJECT_0;
}

}  // namespace tovra
