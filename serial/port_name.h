#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovra {

// A serial port on another host, reached through a server such as ser2net. The names are
// those other tools take: "rfc2217://HOST:PORT" (telnet with the COM port option: the line
// is set from here) and "socket://HOST:PORT" (raw TCP: the server fixes the line).
struct NetworkPortName {
    enum class Protocol { Rfc2217, RawTcp };
    Protocol protocol = Protocol::Rfc2217;
    std::string host;  // a name, an IPv4 address, or an IPv6 address without its brackets
    std::string port;  // the TCP port, 1..65535, as digits
};

// The scheme of a port name in lower case, "rfc2217" for "RFC2217://host:7001"; empty for
// a name without one (a device path, "COM3"). A scheme is a letter, then letters, digits,
// '+', '-' or '.', before "://".
std::string PortScheme(std::string_view name);
// Whether the name asks for a network port at all (by its scheme), valid or not.
bool IsNetworkPortName(const std::string& name);
// The parts of a valid network port name; nothing otherwise (why says what is wrong).
std::optional<NetworkPortName> ParseNetworkPortName(const std::string& name,
                                                    std::string* why = nullptr);
// Whether the name is a raw TCP port, whose speed and parity the server fixes.
bool IsRawNetworkPortName(const std::string& name);

}  // namespace tovra
