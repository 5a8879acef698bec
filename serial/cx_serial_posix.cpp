// POSIX backend of the serial channel: termios settings, flock + TIOCEXCL for exclusive
// use, and a reader: the process's shared one, or a thread of its own that sleeps in poll()
// on the port and a stop pipe.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "serial/port_path_posix.h"
#include "serial/port_transport.h"
#include "serial/posix_error.h"
#include "serial/posix_fd.h"
#include "serial/posix_stop_signal.h"
#include "serial/posix_write.h"
#include "serial/wait_time.h"

namespace tovra {

// The OS's serial device: a tty opened non-blocking and exclusive, set raw with termios.
class PosixSerialTransport final : public PortTransport {
  public:
    using PortTransport::PortTransport;
    ~PosixSerialTransport() override { Close(); }

    bool Open(const std::string& port) override;
    bool Configure(unsigned baud, Parity parity) override;
    void Close() override;
    bool IsOpen() const override { return port_.Valid(); }
    IoResult WriteChunk(const std::uint8_t* data, std::size_t size, std::size_t& sent) override;
    bool PrepareReader() override;
    void SignalStop() override;
    bool ReadLoop(const Deliver& deliver) override;
    void ReleaseReader() override;
    int ReadableFd() const override { return port_.Get(); }
    bool ReadAvailable(short events, const Deliver& deliver) override;

  private:
    // One read after poll reported events on the port, its bytes delivered; false when
    // the port is gone (error set).
    bool ReadOnce(short events, const Deliver& deliver);
    void ReportLost(int err) const;

    PosixFd port_;
    PosixStopSignal stop_;  // the reader polls it beside the port
    std::string path_;
    termios saved_{};  // the line as it was found, put back at close
    bool have_saved_ = false;
};

std::unique_ptr<PortTransport> MakeLocalTransport(PortTransport::ErrorSink errors) {
    return std::make_unique<PosixSerialTransport>(std::move(errors));
}

namespace {

bool SpeedFor(unsigned baud, speed_t& speed) {
    struct Entry {
        unsigned baud;
        speed_t speed;
    };
    static constexpr Entry kSpeeds[] = {
        {1200, B1200},   {1800, B1800},   {2400, B2400},   {4800, B4800},     {9600, B9600},
        {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
    };
    for (const Entry& e : kSpeeds) {
        if (e.baud == baud) {
            speed = e.speed;
            return true;
        }
    }
    return false;
}

}  // namespace

bool PosixSerialTransport::Open(const std::string& port) {
    path_ = port;
    if (port.empty()) {
        SetError({SerialErrorKind::NotFound, "No port was chosen."});
        return false;
    }
    // Judged before anything is opened: opening a device can act on it.
    if (const auto why = CheckSerialPortPath(port)) {
        SetError(*why);
        return false;
    }
    // Non-blocking: open must not wait for carrier, and the reader and writer use poll.
    PosixFd fd(::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) {
        const SerialError e = PosixFailure(errno, port, PosixStage::Open);
        SetError(e);
        return false;
    }
    struct stat st {};
    struct termios tio {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISCHR(st.st_mode) || ::tcgetattr(fd.Get(), &tio) != 0) {
        const SerialError e = PosixFailure(ENOTTY, port, PosixStage::Open);
        SetError(e);
        return false;
    }
    // flock also holds against root, which TIOCEXCL does not; TIOCEXCL also holds against
    // programs that never take the lock.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd.Get(), TIOCEXCL) != 0) {
        const SerialError e = PosixFailure(errno, port, PosixStage::Lock);
        SetError(e);
        return false;
    }
    have_saved_ = ::tcgetattr(fd.Get(), &saved_) == 0;
    ::tcflush(fd.Get(), TCIOFLUSH);
    // Some modules wire DTR/RTS to reset or mode pins. Pseudo-terminals have no modem
    // lines and refuse this, which is fine.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd.Get(), TIOCMBIC, &lines);
    port_.Reset(fd.Release());
    return true;
}

namespace {
// A Linux pseudo-terminal carries no parity and drops PARENB; asked for parity again on a
// later open it answers EINVAL although everything else was applied. Such a line is
// configured as far as it can be.
bool AppliedExceptParityEnable(int fd, const termios& wanted) {
    const int saved = errno;
    termios got{};
    const bool applied = saved == EINVAL && (wanted.c_cflag & PARENB) != 0 &&
                         ::tcgetattr(fd, &got) == 0 && got.c_iflag == wanted.c_iflag &&
                         got.c_oflag == wanted.c_oflag && got.c_lflag == wanted.c_lflag &&
                         (got.c_cflag | PARENB) == (wanted.c_cflag | PARENB) &&
                         ::cfgetospeed(&got) == ::cfgetospeed(&wanted) &&
                         ::cfgetispeed(&got) == ::cfgetispeed(&wanted);
    errno = saved;
    return applied;
}
}  // namespace

bool PosixSerialTransport::Configure(unsigned baud, Parity parity) {
    const int fd = port_.Get();
    speed_t speed{};
    if (!SpeedFor(baud, speed)) {  // the channel passes only speeds it checked
        SetError({SerialErrorKind::UnsupportedSetting,
                  "Speed " + std::to_string(baud) + " is not supported."});
        return false;
    }
    struct termios tio {};
    if (::tcgetattr(fd, &tio) != 0) {
        const SerialError e = PosixFailure(errno, path_, PosixStage::Configure);
        SetError(e);
        return false;
    }
    // Raw bytes, no XON/XOFF. Parity checking (a byte with a parity error reads as 0) is
    // set only with parity: without PARENB it does nothing on a real line, and a
    // pseudo-terminal drops PARENB, so INPCK is what tells a peer there that parity is on.
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | IXANY | IGNPAR | INPCK);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // 8 data bits, 1 stop bit, receiver on, modem lines ignored, no hardware flow control.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
#ifdef CRTSCTS
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
#ifdef CMSPAR
    tio.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
#endif
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    switch (parity) {
        case Parity::None:
            break;
        case Parity::Odd:
            tio.c_cflag |= PARENB | PARODD;
            tio.c_iflag |= INPCK;
            break;
        case Parity::Even:
            tio.c_cflag |= PARENB;
            tio.c_iflag |= INPCK;
            break;
    }
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 ||
        (::tcsetattr(fd, TCSANOW, &tio) != 0 && !AppliedExceptParityEnable(fd, tio))) {
        const SerialError e = PosixFailure(errno, path_, PosixStage::Configure);
        SetError(e);
        return false;
    }
    // tcsetattr succeeds when any part was applied; a driver may refuse the speed silently.
    struct termios check {};
    if (::tcgetattr(fd, &check) != 0 || ::cfgetospeed(&check) != speed) {
        SetError({SerialErrorKind::UnsupportedSetting,
                  path_ + " does not accept speed " + std::to_string(baud) + "."});
        return false;
    }
    return true;
}

void PosixSerialTransport::Close() {
    const int fd = port_.Get();
    if (fd < 0) {
        return;
    }
    // Left as it was found, as terminal programs do; a port that is gone refuses, which
    // changes nothing.
    if (have_saved_) {
        ::tcsetattr(fd, TCSANOW, &saved_);
        have_saved_ = false;
    }
    ::ioctl(fd, TIOCNXCL);
    ::flock(fd, LOCK_UN);
    port_.Reset();
}

PortTransport::IoResult PosixSerialTransport::WriteChunk(const std::uint8_t* data, std::size_t size,
                                                         std::size_t& sent) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kChunkTimeoutMs);
    const PosixWriteEnd end = WriteByDeadline(port_.Get(), ::write, data, size, sent, deadline);
    using Kind = PosixWriteEnd::Kind;
    if (end.kind == Kind::Ok) {
        return IoResult::Ok;
    }
    if (end.kind == Kind::TimedOut) {
        return IoResult::TimedOut;
    }
    // A port that hangs up while the driver's buffer is full is gone.
    const bool hung_up = end.kind == Kind::HungUp;
    const SerialError e = PosixFailure(hung_up ? EIO : end.error, path_, PosixStage::Transfer);
    SetError(e);
    const bool gone =
        hung_up || (end.kind == Kind::PutFailed && e.kind == SerialErrorKind::DeviceGone);
    return gone ? IoResult::Gone : IoResult::Failed;
}

bool PosixSerialTransport::PrepareReader() {
    if (!stop_.Open()) {
        const SerialError e = PosixFailure(errno, path_, PosixStage::Open);
        SetError({SerialErrorKind::IoError, "Could not prepare the reader: " + e.message});
        return false;
    }
    return true;
}

void PosixSerialTransport::SignalStop() {
    stop_.Raise();
}

void PosixSerialTransport::ReportLost(int err) const {
    SerialError e = PosixFailure(err, path_, PosixStage::Transfer);
    if (e.kind != SerialErrorKind::DeviceGone) {
        e.message = "Reading from " + path_ + " stopped: " + e.message;
    }
    SetError(e);
}

bool PosixSerialTransport::ReadOnce(short events, const Deliver& deliver) {
    const auto lost = [this](int err) {
        ReportLost(err);
        return false;
    };
    if ((events & POLLNVAL) != 0) {
        return lost(EBADF);
    }
    if ((events & (POLLIN | POLLHUP | POLLERR)) == 0) {
        return true;
    }
    // Read even on a hang-up: bytes that arrived before it are still delivered, and the
    // read then reports the hang-up itself (EIO, or 0 bytes).
    std::uint8_t buffer[kChunkSize];
    const ssize_t n = ::read(port_.Get(), buffer, sizeof buffer);
    if (n > 0) {
        deliver(buffer, static_cast<std::size_t>(n));
        return true;
    }
    if (n == 0) {
        return lost(EIO);  // end of file on a tty: the other side is gone
    }
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        return lost(errno);
    }
    if ((events & POLLIN) == 0) {
        return lost(EIO);  // a hang-up with nothing to read would wake poll forever
    }
    return true;
}

bool PosixSerialTransport::ReadLoop(const Deliver& deliver) {
    struct pollfd fds[2] = {{stop_.Fd(), POLLIN, 0}, {port_.Get(), POLLIN, 0}};
    for (;;) {
        fds[0].revents = fds[1].revents = 0;
        // Sleeps until bytes arrive, the line hangs up, or the stop is signalled.
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            ReportLost(errno);
            return true;
        }
        if (fds[0].revents != 0) {
            return false;  // the stop wins over pending bytes
        }
        if (!ReadOnce(fds[1].revents, deliver)) {
            return true;
        }
    }
}

bool PosixSerialTransport::ReadAvailable(short events, const Deliver& deliver) {
    return ReadOnce(events, deliver);
}

void PosixSerialTransport::ReleaseReader() {
    stop_.Close();
}

}  // namespace tovra
