// TCP on POSIX: a non-blocking socket, poll() with the stop pipe, getaddrinfo for names.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "serial/posix_fd.h"
#include "serial/tcp_socket.h"

namespace tovra {

struct TcpSocket::Os {
    PosixFd fd;
    PosixFd stop_read;
    PosixFd stop_write;
    std::string peer;
};

namespace {

enum class Stage { Connect, Transfer };

// The one place where a socket error becomes a kind and a message a user can act on.
SerialError Describe(int err, const std::string& peer, Stage stage) {
    const std::string reason = std::strerror(err);
    switch (err) {
        case ECONNREFUSED:
            return {SerialErrorKind::NotFound, "Nothing answers at " + peer +
                                                   " (connection refused): is the server "
                                                   "running, and is that its port?"};
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ENETDOWN:
            return {SerialErrorKind::NotFound, peer + " cannot be reached (" + reason + ")."};
        case ETIMEDOUT:
            return {SerialErrorKind::IoError, "No answer from " + peer + " (" + reason + ")."};
        case ECONNRESET:
        case EPIPE:
        case ECONNABORTED:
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

int MillisecondsLeft(TcpSocket::Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TcpSocket::Clock::now());
    return left.count() > 0 ? static_cast<int>(std::min<long long>(left.count(), 1 << 30)) : 0;
}

bool SetNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// One address, within the deadline: 0 on success, else the errno.
int ConnectOne(const addrinfo& a, TcpSocket::Clock::time_point deadline, PosixFd& out) {
    PosixFd fd(::socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC, a.ai_protocol));
    if (!fd.Valid()) {
        return errno;
    }
    if (!SetNonBlocking(fd.Get())) {
        return errno;
    }
    if (::connect(fd.Get(), a.ai_addr, a.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            return errno;
        }
        pollfd p{fd.Get(), POLLOUT, 0};
        int ready = 0;
        do {
            ready = ::poll(&p, 1, MillisecondsLeft(deadline));
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) {
            return ETIMEDOUT;
        }
        int err = 0;
        socklen_t len = sizeof err;
        if (ready < 0 || ::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
            return errno;
        }
        if (err != 0) {
            return err;
        }
    }
    const int one = 1;
    ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    out.Reset(fd.Release());
    return 0;
}

}  // namespace

TcpSocket::TcpSocket() : os_(std::make_unique<Os>()) {}
TcpSocket::~TcpSocket() = default;

bool TcpSocket::Connect(const std::string& host, const std::string& port,
                        std::chrono::milliseconds timeout, SerialError& error) {
    Close();
    os_->peer = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int gai = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (gai != 0) {
        error = {SerialErrorKind::NotFound,
                 "Unknown host " + host + " (" + ::gai_strerror(gai) + ")."};
        return false;
    }
    const auto deadline = Clock::now() + timeout;
    int err = ETIMEDOUT;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        err = ConnectOne(*a, deadline, os_->fd);
        if (err == 0 || Clock::now() >= deadline) {
            break;
        }
    }
    ::freeaddrinfo(found);
    if (err != 0) {
        error = Describe(err, os_->peer, Stage::Connect);
        if (err == ETIMEDOUT) {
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
    return os_->fd.Valid();
}

void TcpSocket::Close() {
    os_->fd.Reset();
}

std::string TcpSocket::Peer() const {
    return os_->peer;
}

TcpSocket::Io TcpSocket::Send(const std::uint8_t* data, std::size_t size, std::size_t& sent,
                              Clock::time_point deadline, SerialError& error) {
    sent = 0;
    const int fd = os_->fd.Get();
    while (sent < size) {
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            error = Describe(errno, os_->peer, Stage::Transfer);
            return error.kind == SerialErrorKind::DeviceGone ? Io::Closed : Io::Failed;
        }
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            return Io::TimedOut;
        }
        if (ready < 0) {
            error = Describe(errno, os_->peer, Stage::Transfer);
            return Io::Failed;
        }
    }
    return Io::Ok;
}

TcpSocket::Read TcpSocket::Receive(std::uint8_t* buffer, std::size_t capacity, std::size_t& got,
                                   std::optional<Clock::time_point> deadline, SerialError& error) {
    got = 0;
    const int fd = os_->fd.Get();
    for (;;) {
        pollfd fds[2] = {{os_->stop_read.Get(), POLLIN, 0}, {fd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, deadline ? MillisecondsLeft(*deadline) : -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            error = Describe(errno, os_->peer, Stage::Transfer);
            return Read::Failed;
        }
        if (fds[0].revents != 0) {
            return Read::Stopped;
        }
        if (ready == 0) {
            return Read::TimedOut;
        }
        const ssize_t n = ::recv(fd, buffer, capacity, 0);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return Read::Data;
        }
        if (n == 0) {
            error = {SerialErrorKind::DeviceGone,
                     "The connection to " + os_->peer + " was closed by the server."};
            return Read::Closed;
        }
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
            continue;
        }
        error = Describe(errno, os_->peer, Stage::Transfer);
        return error.kind == SerialErrorKind::DeviceGone ? Read::Closed : Read::Failed;
    }
}

bool TcpSocket::PrepareStop() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    os_->stop_read.Reset(fds[0]);
    os_->stop_write.Reset(fds[1]);
    return true;
}

void TcpSocket::SignalStop() {
    const int fd = os_->stop_write.Get();
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe means the stop is already pending.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
}

void TcpSocket::ReleaseStop() {
    os_->stop_read.Reset();
    os_->stop_write.Reset();
}

}  // namespace tovra
