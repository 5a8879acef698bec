// Every errno the serial channel can meet, by stage: the kind a caller acts on and the
// words a user reads.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "serial/posix_error.h"

namespace tovra {
namespace {

// One row per errno and stage: the kind a caller should get and a fragment the message must
// contain.
struct ErrnoCase {
    int err;
    PosixStage stage;
    SerialErrorKind kind;
    const char* says;
};

// The same errno maps differently by stage. EBUSY is Busy at Open but IoError in Transfer, EIO is
// NotFound at Open but DeviceGone in Transfer, and EINVAL is UnsupportedSetting only at Configure.
TEST(PosixFailure, KindAndMessageByErrnoAndStage) {
    using K = SerialErrorKind;
    using S = PosixStage;
    const ErrnoCase cases[] = {
        {EBUSY, S::Open, K::Busy, "is in use by another program"},
        {EWOULDBLOCK, S::Lock, K::Busy, "is in use by another program"},
        {EBUSY, S::Transfer, K::IoError, "Transfer on /dev/ttyX failed"},
        {ENOENT, S::Open, K::NotFound, "There is no port /dev/ttyX"},
        {ENOTDIR, S::Open, K::NotFound, "There is no port"},
        {ELOOP, S::Open, K::NotFound, "There is no port"},
        {EISDIR, S::Open, K::NotSerialPort, "/dev/ttyX is not a serial port."},
        {ENOTTY, S::Open, K::NotSerialPort, "is not a serial port"},
        // An empty UART slot answers as an unplugged adapter does later.
        {EIO, S::Open, K::NotFound, "No device answers at /dev/ttyX"},
        {ENXIO, S::Open, K::NotFound, "No device answers"},
        {EIO, S::Transfer, K::DeviceGone, "was disconnected"},
        {ENODEV, S::Transfer, K::DeviceGone, "was disconnected"},
        {EINVAL, S::Configure, K::UnsupportedSetting, "does not accept these line settings"},
        {EINVAL, S::Transfer, K::IoError, "Transfer on /dev/ttyX failed"},
        {EAGAIN, S::Open, K::Busy, "in use"},
        {ENOMEM, S::Open, K::IoError, "Opening /dev/ttyX failed"},
    };
    for (const ErrnoCase& c : cases) {
        // The trace tags every failure inside the loop with the errno number and the stage as an
        // integer.
        SCOPED_TRACE(std::to_string(c.err) + " at stage " +
                     std::to_string(static_cast<int>(c.stage)));
        const SerialError e = PosixFailure(c.err, "/dev/ttyX", c.stage);
        EXPECT_EQ(e.kind, c.kind) << e.message;
        // The message is matched by substring, and several fragments include the path passed in,
        // so the port's path must appear in it.
        EXPECT_NE(e.message.find(c.says), std::string::npos) << e.message;
    }
}

// EACCES becomes PermissionDenied only at Open. The same code during a transfer falls back to
// IoError.
TEST(PosixFailure, PermissionIsOnlyAnOpenFailure) {
    EXPECT_EQ(PosixFailure(EACCES, "/nonexistent/ttyX", PosixStage::Open).kind,
              SerialErrorKind::PermissionDenied);
    EXPECT_EQ(PosixFailure(EACCES, "/nonexistent/ttyX", PosixStage::Transfer).kind,
              SerialErrorKind::IoError);
}

}  // namespace
}  // namespace tovra
