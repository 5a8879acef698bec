#pragma once

#include <string>

namespace tovra {

// What went wrong with a port, as every transport and error mapping reports it.
enum class SerialErrorKind {
    None,
    NotFound,
    NotSerialPort,  // the name exists but is no serial port; nothing was opened
    Busy,
    PermissionDenied,
    UnsupportedSetting,
    IoError,
    DeviceGone,
};

struct SerialError {
    SerialErrorKind kind = SerialErrorKind::None;
    std::string message;  // what happened and, where there is one, what to do about it
};

const char* SerialErrorKindName(SerialErrorKind kind);

}  // namespace tovra
