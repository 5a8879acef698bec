/*
 * Converts between a tty's termios flags, the module's settings codes and LineSetting, so the
 * simulator can tell whether the tool's port is set as the module's UART is. LineFromTermios reads
 * the tool's side and ModuleUart the module's side. LineMatches compares the two, and ByteTime
 * gives one byte's wire time at the module's speed.
 */
#include "sim/line_setting.h"

#include <array>
#include <utility>

#include "protocol/units.h"
#include "serial/line_time.h"

namespace tovra::sim {

namespace {
// Only these eight rates are known; any other speed_t gives baud 0 through BaudOf.
constexpr std::array<std::pair<speed_t, unsigned>, 8> kSpeeds{{
    {B1200, 1200},
    {B2400, 2400},
    {B4800, 4800},
    {B9600, 9600},
    {B19200, 19200},
    {B38400, 38400},
    {B57600, 57600},
    {B115200, 115200},
}};

// Mark/space parity exists only on some systems.
#ifdef CMSPAR
constexpr tcflag_t kMarkSpace = CMSPAR;
#else
constexpr tcflag_t kMarkSpace = 0;
#endif

unsigned BaudOf(speed_t s) {
    for (const auto& [code, baud] : kSpeeds) {
        if (code == s) {
            return baud;
        }
    }
    return 0;
}
}  // namespace

LineSetting LineFromTermios(const termios& t) {
    LineSetting line;
    line.baud = BaudOf(cfgetospeed(&t));
    const bool parity = (t.c_cflag & (PARENB | PARODD)) != 0 || (t.c_iflag & INPCK) != 0;
    if (!parity) {
        line.parity = Parity::None;
    } else if ((t.c_cflag & kMarkSpace) != 0) {
        // Mark or space parity gets no parity value, so LineMatches fails for such a line against
        // any module UART.
        line.parity = std::nullopt;
    } else {
        line.parity = (t.c_cflag & PARODD) != 0 ? Parity::Odd : Parity::Even;
    }
    return line;
}

LineSetting ModuleUart(std::uint8_t baud_code, std::uint8_t parity_code) {
    LineSetting uart;
    uart.baud = BaudFromMcuBaudCode(baud_code).value_or(0);
    uart.parity = ParityFromCode(parity_code);
    return uart;
}

bool LineMatches(const LineSetting& line, const LineSetting& uart) {
    // A module UART with an undefined speed or parity never matches, not even a line that reads
    // back the same, e.g. baud 0 on both ends gives false.
    return uart.baud != 0 && uart.parity.has_value() && line == uart;
}

std::chrono::nanoseconds ByteTime(const LineSetting& uart) {
    // An unknown parity (nullopt) compares unequal to None, so it is timed with a parity bit.
    return LineTime(1, uart.baud, uart.parity != Parity::None);
}

}  // namespace tovra::sim
