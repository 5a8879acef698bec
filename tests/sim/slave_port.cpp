/*
 * Drives the test tool's end of a pseudo-terminal line as a raw serial port. The constructor opens
 * the slave non-blocking and sets speed and parity, Write pushes bytes out, and every read waits
 * on a deadline through poll. ReadReply feeds bytes one at a time into a ReplyReceiver that keeps
 * its state between calls. Bytes a read brought in after the end of a frame wait in unread_, where
 * the next ReadReply, ReadBytes or Silent sees them first. Hex and ToHex turn space-separated hex
 * text into bytes and back.
 */
#include "slave_port.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sstream>

namespace tovra::sim::test {

namespace {
using Clock = std::chrono::steady_clock;

// Maps a baud rate to its termios constant; any rate not listed gives B0.
speed_t SpeedOf(unsigned baud) {
    switch (baud) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            return B0;
    }
}

// Clamps to zero once the deadline has passed, since a negative poll timeout waits forever; a zero
// timeout still makes one last check for bytes already waiting.
int MsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until the deadline for bytes and appends what one read gives. False when nothing
// came in time or the port hung up.
bool ReadSome(int fd, Clock::time_point deadline, Bytes& into) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, MsLeft(deadline));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        // Zero is a timeout; a hang-up with no readable data also ends the wait.
        if (r <= 0 || (p.revents & POLLIN) == 0) {
            return false;
        }
        std::uint8_t buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // Readiness is only a hint: bytes a closed port left unread can be dropped
            // by the module between the poll and the read. Wait on.
            continue;
        }
        if (n <= 0) {
            return false;  // end of file or EIO: hung up
        }
        // One read takes at most 256 bytes, so a longer burst arrives over several calls.
        into.insert(into.end(), buf, buf + n);
        return true;
    }
}
}  // namespace

// Reads whitespace-separated hex tokens, "AF 0d" giving 0xAF, 0x0D, and stops at the first token
// that isn't hex; a value above FF keeps only its low byte.
Bytes Hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    unsigned v = 0;
    while (in >> std::hex >> v) {
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

std::string ToHex(const Bytes& bytes) {
    std::string out;
    char buf[4];
    for (const auto b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        if (!out.empty()) {
            out += ' ';
        }
        out += buf;
    }
    return out;
}

SlavePort::SlavePort(const std::string& path, unsigned baud, Parity parity) {
    // Non-blocking so reads and writes return at once and all waiting goes through poll; O_NOCTTY
    // keeps the pty from becoming the test's controlling terminal.
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // A line that can't be set is closed, so IsOpen reports false rather than leaving a port at
    // the wrong speed.
    if (fd_ >= 0 && !SetLine(baud, parity)) {
        Close();
    }
}

SlavePort::~SlavePort() {
    Close();
}

void SlavePort::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool SlavePort::SetLine(unsigned baud, Parity parity) {
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) {
        return false;
    }
    ::cfmakeraw(&t);
    ::cfsetospeed(&t, SpeedOf(baud));
    ::cfsetispeed(&t, SpeedOf(baud));
    // Both parity bits are cleared first so Parity::None leaves parity generation and input
    // checking off.
    t.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD);
    t.c_iflag &= ~static_cast<tcflag_t>(INPCK);
    if (parity == Parity::Odd || parity == Parity::Even) {
        t.c_cflag |= PARENB;
        t.c_iflag |= INPCK;
        if (parity == Parity::Odd) {
            t.c_cflag |= PARODD;
        }
    }
    return ::tcsetattr(fd_, TCSANOW, &t) == 0;
}

bool SlavePort::Write(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            // The output buffer is full: wait up to 100 ms for room, then try again.
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else if (!(n < 0 && errno == EINTR)) {
            return false;
        }
    }
    return true;
}

SlavePort::Reply SlavePort::ReadReply(std::chrono::milliseconds timeout) {
    Reply reply;
    // Bytes read past the end of the previous reply come first.
    Bytes chunk;
    // The swap leaves unread_ empty, so only bytes past this reply's frame go back into it.
    chunk.swap(unread_);
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            if (reply.outcome) {
                // The frame ended before this byte: everything from here on is kept for the next
                // call.
                unread_.assign(chunk.begin() + static_cast<std::ptrdiff_t>(i), chunk.end());
                break;
            }
            reply.bytes.push_back(chunk[i]);
            // Feeding single bytes lets the frame's end be seen at the exact byte; outcome stays
            // empty while the frame is incomplete.
            reply.outcome = testing::VerdictOf(receiver_.OnByte(chunk[i]));
        }
        if (reply.outcome) {
            break;
        }
        chunk.clear();
        if (!ReadSome(fd_, deadline, chunk)) {
            break;
        }
        // Counts only reads from the port; bytes carried over from unread_ don't count.
        ++reply.reads;
    }
    // Taken even after a timeout, so a test sees how far the receiver got.
    reply.decoded = receiver_.Decoded();
    return reply;
}

Bytes SlavePort::ReadBytes(std::size_t count, std::chrono::milliseconds timeout) {
    Bytes got;
    // Leftover bytes come first; each read appends up to 256 bytes, so the result can hold more
    // than count, and none of it goes back to unread_.
    got.swap(unread_);
    const auto deadline = Clock::now() + timeout;
    while (got.size() < count && ReadSome(fd_, deadline, got)) {
    }
    return got;
}

bool SlavePort::Silent(std::chrono::milliseconds window) {
    // Bytes already read and left over count as something having arrived.
    if (!unread_.empty()) {
        return false;
    }
    pollfd p{fd_, POLLIN, 0};
    // poll gives zero only when the window passed with nothing to report, so a hang-up also counts
    // as not silent.
    return ::poll(&p, 1, static_cast<int>(window.count())) == 0;
}

bool SlavePort::WaitHangup(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, MsLeft(deadline));
        if (r <= 0) {
            return false;
        }
        if ((p.revents & POLLHUP) != 0) {
            return true;
        }
        std::uint8_t buf[256];
        // Data still arriving is read and dropped so the hang-up behind it can show.
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno == EIO)) {
            return true;
        }
    }
}

}  // namespace tovra::sim::test
