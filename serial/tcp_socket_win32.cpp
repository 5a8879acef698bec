// TCP on Windows: a non-blocking Winsock socket. The reader waits on the socket's event
// (WSAEventSelect) and the stop event together, as the serial reader waits on the port.
// Winsock first: windows.h must not bring in the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "serial/tcp_socket.h"
#include "serial/win32_handle.h"

namespace tovra {

namespace {

// Winsock is started once for the process and left running: it is torn down at exit.
bool StartWinsock() {
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

enum class Stage { Connect, Transfer };

std::string SystemMessage(int code) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string message =
        n > 0 && text != nullptr ? std::string(text, n) : "error " + std::to_string(code);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message;
}

// The one place where a Winsock error becomes a kind and a message a user can act on.
SerialError Describe(int err, const std::string& peer, Stage stage) {
    const std::string reason = SystemMessage(err);
    switch (err) {
        case WSAECONNREFUSED:
            return {SerialErrorKind::NotFound, "Nothing answers at " + peer +
                                                   " (connection refused): is the server "
                                                   "running, and is that its port?"};
        case WSAENETUNREACH:
        case WSAEHOSTUNREACH:
        case WSAENETDOWN:
            return {SerialErrorKind::NotFound, peer + " cannot be reached (" + reason + ")."};
        case WSAETIMEDOUT:
            return {SerialErrorKind::IoError, "No answer from " + peer + " (" + reason + ")."};
        case WSAECONNRESET:
        case WSAECONNABORTED:
        case WSAESHUTDOWN:
            if (stage == Stage::Transfer) {
                return {SerialErrorKind::DeviceGone,
                        "The connection to " + peer + " was closed (" + reason + ")."};
            }
            break;
        default:
            break;
    }
    const char* doing = stage == Stage::Connect ? "Connecting to " : "Transfer with ";
    return {SerialErrorKind::IoError, doing + peer + " failed: " + reason + "."};
}

long MillisecondsLeft(TcpSocket::Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TcpSocket::Clock::now());
    return left.count() > 0 ? static_cast<long>(std::min<long long>(left.count(), 1 << 30)) : 0;
}

// Waits until the socket can be written (connect finished, or room to send).
int WaitWritable(SOCKET s, TcpSocket::Clock::time_point deadline) {
    WSAPOLLFD p{};
    p.fd = s;
    p.events = POLLWRNORM;
    const int ready = WSAPoll(&p, 1, static_cast<INT>(MillisecondsLeft(deadline)));
    if (ready < 0) {
        return -1;
    }
    if (ready > 0 && (p.revents & (POLLERR | POLLHUP)) != 0 && (p.revents & POLLWRNORM) == 0) {
        return -2;
    }
    return ready;
}

}  // namespace

struct TcpSocket::Os {
    std::atomic<SOCKET> socket{INVALID_SOCKET};
    UniqueHandle socket_event;  // FD_READ | FD_CLOSE, for the reader
    UniqueHandle stop_event;
    std::string peer;
};

TcpSocket::TcpSocket() : os_(std::make_unique<Os>()) {}

TcpSocket::~TcpSocket() {
    Close();
}

bool TcpSocket::Connect(const std::string& host, const std::string& port,
                        std::chrono::milliseconds timeout, SerialError& error) {
    Close();
    os_->peer = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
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
                 "Unknown host " + host + " (" + SystemMessage(gai) + ")."};
        return false;
    }
    const auto deadline = Clock::now() + timeout;
    int err = WSAETIMEDOUT;
    for (const addrinfo* a = found; a != nullptr && err != 0; a = a->ai_next) {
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
            if (err == WSAEWOULDBLOCK) {
                const int ready = WaitWritable(s, deadline);
                int so_error = 0;
                int len = sizeof so_error;
                getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &len);
                err = ready == 0  ? WSAETIMEDOUT
                      : ready < 0 ? (so_error != 0 ? so_error : WSAECONNREFUSED)
                                  : so_error;
            }
        }
        if (err != 0) {
            closesocket(s);
            if (Clock::now() >= deadline) {
                break;
            }
            continue;
        }
        const BOOL one = TRUE;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
        os_->socket = s;
    }
    freeaddrinfo(found);
    if (err != 0) {
        error = Describe(err, os_->peer, Stage::Connect);
        if (err == WSAETIMEDOUT) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g",
                          static_cast<double>(timeout.count()) / 1000.0);
            error.message = "No answer from " + os_->peer + " within " + seconds + " s.";
        }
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
    os_->socket_event.Reset();
}

std::string TcpSocket::Peer() const {
    return os_->peer;
}

TcpSocket::Io TcpSocket::Send(const std::uint8_t* data, std::size_t size, std::size_t& sent,
                              Clock::time_point deadline, SerialError& error) {
    sent = 0;
    const SOCKET s = os_->socket.load();
    while (sent < size) {
        const int n = send(s, reinterpret_cast<const char*>(data + sent),
                           static_cast<int>(std::min<std::size_t>(size - sent, 1 << 20)), 0);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        const int err = WSAGetLastError();
        if (err != WSAEWOULDBLOCK) {
            error = Describe(err, os_->peer, Stage::Transfer);
            return error.kind == SerialErrorKind::DeviceGone ? Io::Closed : Io::Failed;
        }
        const int ready = WaitWritable(s, deadline);
        if (ready == 0) {
            return Io::TimedOut;
        }
        if (ready < 0) {
            error = Describe(WSAECONNRESET, os_->peer, Stage::Transfer);
            return Io::Closed;
        }
    }
    return Io::Ok;
}

TcpSocket::Read TcpSocket::Receive(std::uint8_t* buffer, std::size_t capacity, std::size_t& got,
                                   std::optional<Clock::time_point> deadline, SerialError& error) {
    got = 0;
    const SOCKET s = os_->socket.load();
    if (!os_->socket_event.Valid()) {
        os_->socket_event = UniqueHandle(WSACreateEvent());
        if (!os_->socket_event.Valid() ||
            WSAEventSelect(s, os_->socket_event.Get(), FD_READ | FD_CLOSE) != 0) {
            error = Describe(WSAGetLastError(), os_->peer, Stage::Transfer);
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
                     "The connection to " + os_->peer + " was closed by the server."};
            return Read::Closed;
        }
        const int err = WSAGetLastError();
        if (err != WSAEWOULDBLOCK) {
            error = Describe(err, os_->peer, Stage::Transfer);
            return error.kind == SerialErrorKind::DeviceGone ? Read::Closed : Read::Failed;
        }
        HANDLE handles[2] = {os_->socket_event.Get(), os_->stop_event.Get()};
        const DWORD count = os_->stop_event.Valid() ? 2 : 1;
        const DWORD wait = deadline ? static_cast<DWORD>(MillisecondsLeft(*deadline)) : INFINITE;
        const DWORD r = WaitForMultipleObjects(count, handles, FALSE, wait);
        if (r == WAIT_OBJECT_0 + 1) {
            return Read::Stopped;
        }
        if (r == WAIT_TIMEOUT) {
            return Read::TimedOut;
        }
        if (r != WAIT_OBJECT_0) {
            error = Describe(static_cast<int>(GetLastError()), os_->peer, Stage::Transfer);
            return Read::Failed;
        }
        WSANETWORKEVENTS events{};
        WSAEnumNetworkEvents(s, os_->socket_event.Get(), &events);  // resets the event
    }
}

bool TcpSocket::PrepareStop() {
    os_->stop_event = UniqueHandle(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    return os_->stop_event.Valid();
}

void TcpSocket::SignalStop() {
    if (os_->stop_event.Valid()) {
        SetEvent(os_->stop_event.Get());
    }
}

void TcpSocket::ReleaseStop() {
    os_->stop_event.Reset();
}

}  // namespace tovra
