#pragma once

#include <windows.h>

#include "serial/parity.h"

namespace tovra {

// The device control settings of an open port: the given speed and parity, 8 data bits,
// 1 stop bit, binary mode, no flow control of any kind, DTR and RTS held low, parity
// checking on.
DCB MakeDeviceControl(unsigned baud, Parity parity);

}  // namespace tovra
