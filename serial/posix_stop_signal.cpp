/*
 * Implements the stop signal as a non-blocking pipe: Raise writes a byte, Raised and WaitUntil
 * poll the read end for it, and Lower drains it. While closed the read end is -1, which poll
 * ignores, so Raised reports false.
 */
#include "serial/posix_stop_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace tovra {

bool PosixStopSignal::Open() {
    // Repeated Open keeps the existing pipe, so an earlier raise is not lost.
    if (Valid()) {
        return true;
    }
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        return false;
    }
    read_.Reset(fds[0]);
    write_.Reset(fds[1]);
    return true;
}

void PosixStopSignal::Close() {
    read_.Reset();
    write_.Reset();
}

void PosixStopSignal::Raise() {
    const int fd = write_.Get();
    if (fd < 0) {
        return;
    }
    const char one = 1;
    // A full pipe already means raised, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, 1);
}

void PosixStopSignal::Lower() {
    char buf[64];
    // Reads until the non-blocking pipe is empty (read returns -1 with EAGAIN), however many
    // raises piled up.
    while (::read(read_.Get(), buf, sizeof buf) > 0) {
    }
}

bool PosixStopSignal::Raised() const {
    pollfd p{read_.Get(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

bool PosixStopSignal::WaitUntil(Clock::time_point deadline) const {
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            return Raised();
        }
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        // ppoll takes nanoseconds, so byte pacing at 115200 baud (87 us) stays accurate.
        const timespec ts{static_cast<time_t>(ns / 1'000'000'000),
                          static_cast<long>(ns % 1'000'000'000)};
        pollfd p{read_.Get(), POLLIN, 0};
        const int r = ::ppoll(&p, 1, &ts, nullptr);
        if (r > 0) {
            return true;
        }
        // An interrupted ppoll loops and waits only for the time left.
        if (r < 0 && errno != EINTR) {
            return Raised();
        }
    }
}

}  // namespace tovra
