// TCP on POSIX: a non-blocking socket, poll() with a stop pipe, getaddrinfo for names.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "serial/posix_fd.h"
#include "serial/posix_stop_signal.h"
#include "serial/posix_write.h"
#include "serial/tcp_socket.h"
#include "serial/wait_time.h"

namespace tovra {

// The socket's OS state behind TcpSocket. The reader's stop and the set-up's stop are separate, so
// raising one never ends the other's waits.
struct TcpSocket::Os {
    PosixFd fd;
    PosixStopSignal reader_stop;
    // Made with the socket and kept until it goes, so that any thread may raise it at any
    // time. Without a pipe (none left) the set-up waits only for their deadlines.
    PosixStopSignal set_up_stop;
    std::string peer;
};

namespace {

using Stage = SocketStage;

// send(2) that reports a closed connection as EPIPE rather than by SIGPIPE.
ssize_t SendWithoutSignal(int fd, const void* data, std::size_t size) {
    return ::send(fd, data, size, MSG_NOSIGNAL);
}

// The one place where an OS error code of a socket becomes a kind and a message.
SerialError Describe(int err, const std::string& peer, Stage stage) {
    // Codes not listed stay Other and get the generic "failed" message for their stage.
    SocketTrouble trouble = SocketTrouble::Other;
    switch (err) {
        case ECONNREFUSED:
            trouble = SocketTrouble::Refused;
            break;
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ENETDOWN:
            trouble = SocketTrouble::Unreachable;
            break;
        case ETIMEDOUT:
            trouble = SocketTrouble::TimedOut;
            break;
        case ECONNRESET:
        // With MSG_NOSIGNAL, a send to a connection the peer has closed fails with EPIPE. It is
        // sorted with the resets, so a transfer reports DeviceGone.
        case EPIPE:
        case ECONNABORTED:
            trouble = SocketTrouble::Reset;
            break;
        default:
            break;
    }
    return DescribeSocketTrouble(trouble, stage, peer, std::strerror(err));
}

bool SetNonBlocking(int fd) {
    // Reads the flags first so that O_NONBLOCK is added without dropping the others; false when
    // either fcntl call fails, with errno set.
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// poll() on fd and a stop, restarted after signals: > 0 ready, 0 timed out, -1 failed
// (errno set), -2 stopped.
int PollWithStop(int fd, short events, const PosixStopSignal& stop,
                 std::optional<TcpSocket::Clock::time_point> deadline, short& revents) {
    for (;;) {
        // The stop comes first and is checked before the socket, so a raised stop wins even when
        // the socket is ready in the same poll.
        pollfd fds[2] = {{stop.Fd(), POLLIN, 0}, {fd, events, 0}};
        // The time left is worked out again on each pass, so a restart after EINTR does not
        // stretch the deadline. Without a deadline the wait has no limit (-1).
        const int ready = ::poll(fds, 2, deadline ? MillisecondsLeft(*deadline) : -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready > 0 && fds[0].revents != 0) {
            return -2;
        }
        revents = fds[1].revents;
        return ready;
    }
}

// errno values are positive and 0 means connected, so -1 cannot be mistaken for either.
constexpr int kStopped = -1;

// One address, by the deadline: 0 on success, kStopped, else the errno.
int ConnectOne(const addrinfo& a, TcpSocket::Clock::time_point deadline,
               const PosixStopSignal& stop, PosixFd& out) {
    // SOCK_CLOEXEC keeps the socket out of programs started by exec. The socket stays with the
    // local fd on every early return and reaches out only once it is connected.
    PosixFd fd(::socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC, a.ai_protocol));
    if (!fd.Valid()) {
        return errno;
    }
    if (!SetNonBlocking(fd.Get())) {
        return errno;
    }
    // A non-blocking connect normally fails with EINPROGRESS. Writability then marks its end, and
    // SO_ERROR tells whether it worked, for example ECONNREFUSED when nothing listens on the port.
    if (::connect(fd.Get(), a.ai_addr, a.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            return errno;
        }
        short revents = 0;
        const int ready = PollWithStop(fd.Get(), POLLOUT, stop, deadline, revents);
        if (ready == -2) {
            return kStopped;
        }
        if (ready == 0) {
            // A deadline reached while waiting is reported as ETIMEDOUT, the code a kernel timeout
            // gives, so Connect treats both alike.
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

TcpSocket::TcpSocket() : os_(std::make_unique<Os>()) {
    // Opened once here, so that StopSetUp from any thread finds it. If no pipe could be made,
    // SetUpStopped stays false and Pause only sleeps.
    os_->set_up_stop.Open();
}

TcpSocket::~TcpSocket() = default;

bool TcpSocket::Connect(const std::string& host, const std::string& port,
                        Clock::time_point deadline, SerialError& error) {
    Close();
    // IPv6 literals are bracketed to keep the port apart: host ::1 and port 4000 give
    // "[::1]:4000".
    os_->peer = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
    // Checked before the lookup, because the stop cannot interrupt the lookup.
    if (SetUpStopped()) {
        error = ConnectStopped(os_->peer);
        return false;
    }
    const auto started = Clock::now();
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
    int err = ETIMEDOUT;
    // Addresses are tried in the lookup's order against one shared deadline. A fast failure, such
    // as a refusal, moves on to the next address. An address that used up the time ends the loop,
    // and so does the stop. The error reported is the last one.
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        err = ConnectOne(*a, deadline, os_->set_up_stop, os_->fd);
        if (err == 0 || err == kStopped || Clock::now() >= deadline) {
            break;
        }
    }
    ::freeaddrinfo(found);
    if (err == kStopped) {
        error = ConnectStopped(os_->peer);
        return false;
    }
    if (err == ETIMEDOUT) {
        // waited is the whole budget, the deadline minus the start, not the time the last address
        // took.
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
    using Kind = PosixWriteEnd::Kind;
    sent = 0;
    PosixWriteEnd end;
    do {
        std::size_t more = 0;
        // Each round resumes at data + sent with what is left and the same deadline.
        end = WriteByDeadline(os_->fd.Get(), SendWithoutSignal, data + sent, size - sent, more,
                              deadline);
        sent += more;
        // A hang-up while the buffer was full: the next send says how the connection ended.
    } while (end.kind == Kind::HungUp);
    // Ok and TimedOut set no error; sent tells the caller how much of a timed-out send went out.
    if (end.kind == Kind::Ok || end.kind == Kind::TimedOut) {
        return end.kind == Kind::Ok ? Io::Ok : Io::TimedOut;
    }
    error = Describe(end.error, os_->peer, Stage::Transfer);
    // Only a PutFailed end whose errno Describe sorts as a reset (ECONNRESET, EPIPE, ECONNABORTED)
    // gives Closed; every other end gives Failed.
    return end.kind == Kind::PutFailed && error.kind == SerialErrorKind::DeviceGone ? Io::Closed
                                                                                    : Io::Failed;
}

namespace {

TcpSocket::Read ReceiveWithStop(int fd, const PosixStopSignal& stop,
                                std::optional<TcpSocket::Clock::time_point> deadline,
                                const std::string& peer, std::uint8_t* buffer, std::size_t capacity,
                                std::size_t& got, SerialError& error) {
    using Read = TcpSocket::Read;
    got = 0;
    for (;;) {
        short revents = 0;
        const int ready = PollWithStop(fd, POLLIN, stop, deadline, revents);
        if (ready == -2) {
            return Read::Stopped;
        }
        if (ready < 0) {
            error = Describe(errno, peer, Stage::Transfer);
            return Read::Failed;
        }
        if (ready == 0) {
            return Read::TimedOut;
        }
        // One recv takes whatever is there, up to capacity. Poll also wakes on a hang-up, and recv
        // then reports it as 0 or as an error.
        const ssize_t n = ::recv(fd, buffer, capacity, 0);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return Read::Data;
        }
        if (n == 0) {
            error = {SerialErrorKind::DeviceGone,
                     "The connection to " + peer + " was closed by the server."};
            return Read::Closed;
        }
        // EAGAIN after poll said readable means nothing was left to read, so the wait starts over
        // instead of failing.
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
            continue;
        }
        error = Describe(errno, peer, Stage::Transfer);
        // Errors are sorted as in Send: a reset is Closed, and anything else is Failed.
        return error.kind == SerialErrorKind::DeviceGone ? Read::Closed : Read::Failed;
    }
}

}  // namespace

TcpSocket::Read TcpSocket::Receive(std::uint8_t* buffer, std::size_t capacity, std::size_t& got,
                                   SerialError& error) {
    // The reader's wait has no deadline. It ends only on data, the peer's close, an error or the
    // reader's stop.
    return ReceiveWithStop(os_->fd.Get(), os_->reader_stop, std::nullopt, os_->peer, buffer,
                           capacity, got, error);
}

TcpSocket::Read TcpSocket::ReceiveBefore(Clock::time_point deadline, std::uint8_t* buffer,
                                         std::size_t capacity, std::size_t& got,
                                         SerialError& error) {
    return ReceiveWithStop(os_->fd.Get(), os_->set_up_stop, deadline, os_->peer, buffer, capacity,
                           got, error);
}

bool TcpSocket::PrepareStop() {
    return os_->reader_stop.Open();
}

void TcpSocket::SignalStop() {
    os_->reader_stop.Raise();
}

void TcpSocket::ReleaseStop() {
    os_->reader_stop.Close();
}

void TcpSocket::StopSetUp() {
    os_->set_up_stop.Raise();
}

bool TcpSocket::SetUpStopped() const {
    return os_->set_up_stop.Valid() && os_->set_up_stop.Raised();
}

bool TcpSocket::Pause(Clock::time_point until) {
    if (!os_->set_up_stop.Valid()) {
        // Without a pipe this is an ordinary sleep that nothing can cut short, and it is always
        // reported as finished.
        std::this_thread::sleep_until(until);
        return true;
    }
    // WaitUntil is true when the stop ended the wait, so its result is inverted.
    return !os_->set_up_stop.WaitUntil(until);
}

}  // namespace tovra
