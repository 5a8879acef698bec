/*
 * Writes a whole buffer through a caller-given put function on a non-blocking descriptor, waiting
 * with poll for room whenever put would block, until all is sent or the deadline, a hang-up or an
 * error ends it; sent always counts the bytes that went out.
 */
#include "serial/posix_write.h"

#include <poll.h>

#include <cerrno>

#include "serial/wait_time.h"

namespace tovra {

PosixWriteEnd WriteByDeadline(int fd, PosixPut put, const std::uint8_t* data, std::size_t size,
                              std::size_t& sent, std::chrono::steady_clock::time_point deadline) {
    using Kind = PosixWriteEnd::Kind;
    sent = 0;
    while (sent < size) {
        const ssize_t n = put(fd, data + sent, size - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return {Kind::PutFailed, errno};
        }
        // The buffer is full: wait for room, within what is left of the time.
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return {Kind::WaitFailed, errno};
        }
        if (ready == 0) {
            return {Kind::TimedOut, 0};
        }
        // A hang-up with POLLOUT still set goes back to put, which then reports its own result.
        if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (p.revents & POLLOUT) == 0) {
            return {Kind::HungUp, 0};
        }
    }
    return {Kind::Ok, 0};
}

}  // namespace tovra
