/*
 * Turns each SerialErrorKind into the short lowercase name used in messages about a port.
 */
#include "serial/serial_error.h"

namespace tovra {

const char* SerialErrorKindName(SerialErrorKind kind) {
    switch (kind) {
        case SerialErrorKind::None:
            return "none";
        case SerialErrorKind::NotFound:
            return "not found";
        case SerialErrorKind::NotSerialPort:
            return "not a serial port";
        case SerialErrorKind::Busy:
            return "busy";
        case SerialErrorKind::PermissionDenied:
            return "permission denied";
        case SerialErrorKind::UnsupportedSetting:
            return "unsupported setting";
        case SerialErrorKind::IoError:
            return "I/O error";
        case SerialErrorKind::DeviceGone:
            return "device gone";
    }
    // A value outside the listed enumerators, such as one cast from an integer, matches no case
    // and falls through to "unknown".
    return "unknown";
}

}  // namespace tovra
