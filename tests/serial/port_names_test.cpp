// COM port names: pure functions, so this runs on every platform.
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "serial/com_port_name.h"
#include "serial/port_name.h"
#include "serial/serial_error.h"

namespace tovra {
namespace {

// The cases straddle the switch: 9 is the last number that keeps the bare name and 10 the first to
// get the device-namespace prefix. The escaped literal "\\\\.\\COM10" is the text \\.\COM10.
TEST(ComPortNames, DeviceNameSwitchesToDeviceNamespaceFromTen) {
    const struct {
        unsigned n;
        const char* name;
    } cases[] = {
        {1, "COM1"},
        {9, "COM9"},
        {10, "\\\\.\\COM10"},
        {255, "\\\\.\\COM255"},
    };
    // Streaming c.n after the expectation labels a failure with its port number, since the loop
    // otherwise does not show which row failed.
    for (const auto& c : cases) {
        EXPECT_EQ(ComPortDeviceName(c.n), c.name) << c.n;
    }
}

// The one parser of COM port names: the window and the channel take the same names.
TEST(ComPortNames, OnlyComAndDigitsNameAPort) {
    // An empty optional marks text that must be refused, so a single EXPECT_EQ checks accepted and
    // refused names alike.
    const struct {
        const char* text;
        std::optional<unsigned> n;
    } cases[] = {
        {"COM1", 1},
        {"COM9", 9},
        {"COM10", 10},
        {"COM255", 255},
        {"com12", 12},  // device names are case-insensitive
        {"cOm3", 3},
        {"\\\\.\\COM12", 12},  // the device-namespace form
        {"\\\\.\\com7", 7},
        {"COM007", 7},
        {"COM4294967295", 4294967295u},
        {"COM", std::nullopt},  // no digits
        {"COM0", std::nullopt},
        {"COM7x", std::nullopt},  // once opened COM7 from the window, refused by the tool
        {"COM 7", std::nullopt},
        {" COM7", std::nullopt},
        {"COM-7", std::nullopt},
        {"COM+7", std::nullopt},
        {"XCOM7", std::nullopt},
        {"\\\\.\\", std::nullopt},
        {"\\\\.\\PhysicalDrive0", std::nullopt},  // a disk must never be opened as a port
        {"", std::nullopt},
        {"ttyUSB0", std::nullopt},
        {"COM99999999999", std::nullopt},  // too large must not wrap onto a real port
        {"COM4294967296", std::nullopt},
    };
    // The pair COM4294967295 and COM4294967296 expects the parse to accept the largest 32-bit
    // unsigned value and refuse one more instead of wrapping round to a small number. Leading
    // zeros as in COM007 are accepted, while a sign, a space or any trailing or leading character
    // refuses the whole text.
    for (const auto& c : cases) {
        EXPECT_EQ(ParseComPortName(c.text), c.n) << '"' << c.text << '"';
    }
}

TEST(PortSchemes, TheSchemeIsWhatStandsBeforeTheFirstColonSlashSlash) {
    const struct {
        const char* name;
        const char* scheme;
    } cases[] = {
        {"rfc2217://host:7001", "rfc2217"},
        {"RFC2217://host:7001", "rfc2217"},
        {"socket://[::1]:7001", "socket"},
        {"x+y.z-1://a", "x+y.z-1"},
        {"/dev/ttyUSB0", ""},
        {"COM3", ""},
        {"\\\\.\\COM12", ""},
        {"/tmp/a://b", ""},  // a path, not a scheme
        {"://host", ""},
        {"1abc://host", ""},
        {"rfc 2217://host", ""},
        {"rfc2217:/host", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PortScheme(c.name), c.scheme) << c.name;
    }
}

// Each kind's name goes into a set, so a repeated name collapses into one entry and the size
// matches the array only when all eight names differ. A kind left out of this array is not
// checked.
TEST(SerialErrorKinds, EveryKindHasItsOwnName) {
    const SerialErrorKind kinds[] = {
        SerialErrorKind::None,
        SerialErrorKind::NotFound,
        SerialErrorKind::NotSerialPort,
        SerialErrorKind::Busy,
        SerialErrorKind::PermissionDenied,
        SerialErrorKind::UnsupportedSetting,
        SerialErrorKind::IoError,
        SerialErrorKind::DeviceGone,
    };
    std::set<std::string> names;
    for (SerialErrorKind k : kinds) {
        names.insert(SerialErrorKindName(k));
    }
    EXPECT_EQ(names.size(), std::size(kinds));
}

TEST(NetworkPortNames, PartsOfValidNames) {
    using P = NetworkPortName::Protocol;
    const struct {
        const char* text;
        P protocol;
        const char* host;
        const char* port;
    } cases[] = {
        {"rfc2217://gateway.example:7001", P::Rfc2217, "gateway.example", "7001"},
        {"RFC2217://10.0.0.5:2000", P::Rfc2217, "10.0.0.5", "2000"},
        {"socket://127.0.0.1:65535", P::RawTcp, "127.0.0.1", "65535"},
        {"rfc2217://[::1]:7001", P::Rfc2217, "::1", "7001"},
        {"socket://[fe80::1%eth0]:1", P::RawTcp, "fe80::1%eth0", "1"},
        {"rfc2217://host:007", P::Rfc2217, "host", "7"},
    };
    for (const auto& c : cases) {
        std::string why;
        // The reason is printed on an unexpected refusal, so a failing row shows the parser's own
        // explanation.
        const auto n = ParseNetworkPortName(c.text, &why);
        // ASSERT rather than EXPECT, because the lines below dereference n and must not run on an
        // empty optional.
        ASSERT_TRUE(n.has_value()) << c.text << ": " << why;
        EXPECT_EQ(n->protocol, c.protocol) << c.text;
        EXPECT_EQ(n->host, c.host) << c.text;
        EXPECT_EQ(n->port, c.port) << c.text;
        // Each name the parser accepts must also be recognized by the cheaper predicate.
        EXPECT_TRUE(IsNetworkPortName(c.text));
    }
}

TEST(NetworkPortNames, InvalidNamesSayWhy) {
    const struct {
        const char* text;
        const char* why;
    } cases[] = {
        {"rfc2217://host", "the TCP port is missing"},
        {"rfc2217://:7001", "the host is missing"},
        {"rfc2217://host:0", "from 1 to 65535"},
        {"rfc2217://host:65536", "from 1 to 65535"},
        {"rfc2217://host:70000000", "from 1 to 65535"},
        {"socket://host:port", "from 1 to 65535"},
        {"rfc2217://host:7001?ign_set_control", "only HOST:PORT"},
        {"rfc2217://user@host:7001", "only HOST:PORT"},
        {"rfc2217://[::1:7001", "[ADDRESS]:PORT"},
        {"rfc2217://ho st:7001", "not a host name"},
        {"telnet://host:23", "starts with rfc2217:// or socket://"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(ParseNetworkPortName(c.text, &why).has_value()) << c.text;
        // Only a fragment of the reason is matched, so the words around it may change. The bounds
        // 0 and 65536, an overlong number and a non-numeric port all share the range message.
        EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
    }
    EXPECT_FALSE(IsNetworkPortName("/dev/ttyUSB0"));
    EXPECT_FALSE(IsNetworkPortName("COM3"));
    EXPECT_TRUE(IsRawNetworkPortName("socket://a:1"));
    EXPECT_FALSE(IsRawNetworkPortName("rfc2217://a:1"));
}

}  // namespace
}  // namespace tovra
