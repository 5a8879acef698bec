#include "serial/port_name.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace tovra {

namespace {

constexpr std::string_view kRfc2217 = "rfc2217://";
constexpr std::string_view kSocket = "socket://";

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// Writes the message only when the caller passed somewhere to put it, so callers can pass null to
// skip messages.
bool Fail(std::string* why, const std::string& text) {
    if (why != nullptr) {
        *why = text;
    }
    return false;
}

// The text in double quotes. Appended piece by piece: GCC 12 at -O3 reports a false
// -Wrestrict on "literal" + std::string.
std::string Quoted(std::string_view text) {
    std::string quoted(1, '"');
    quoted.append(text);
    quoted.push_back('"');
    return quoted;
}

// Letters, digits, '-' and '.': a host name or an IPv4 address.
bool PlainHost(std::string_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
    });
}

// Hex digits, ':' and '.', and a zone after '%' ("fe80::1%eth0").
bool Ipv6Text(std::string_view host) {
    // At least one ':' is required; letters beyond hex pass so that a zone name such as "eth0"
    // after '%' is allowed.
    return host.find(':') != std::string_view::npos &&
           std::all_of(host.begin(), host.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '.' ||
                      c == '%';
           });
}

}  // namespace

std::string PortScheme(std::string_view name) {
    const std::size_t end = name.find("://");
    if (end == std::string_view::npos || end == 0 ||
        !std::isalpha(static_cast<unsigned char>(name[0]))) {
        return {};
    }
    std::string scheme;
    for (const char c : name.substr(0, end)) {
        const auto u = static_cast<unsigned char>(c);
        // One character outside letters, digits, '+', '-' and '.' makes the whole name count as
        // having no scheme.
        if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') {
            return {};
        }
        scheme.push_back(static_cast<char>(std::tolower(u)));
    }
    return scheme;
}

bool IsNetworkPortName(const std::string& name) {
    return StartsWithNoCase(name, kRfc2217) || StartsWithNoCase(name, kSocket);
}

bool IsRawNetworkPortName(const std::string& name) {
    return StartsWithNoCase(name, kSocket);
}

std::optional<NetworkPortName> ParseNetworkPortName(const std::string& name, std::string* why) {
    NetworkPortName n;
    std::string_view rest;
    if (StartsWithNoCase(name, kRfc2217)) {
        n.protocol = NetworkPortName::Protocol::Rfc2217;
        rest = std::string_view(name).substr(kRfc2217.size());
    } else if (StartsWithNoCase(name, kSocket)) {
        n.protocol = NetworkPortName::Protocol::RawTcp;
        rest = std::string_view(name).substr(kSocket.size());
    } else {
        Fail(why, "a network port starts with rfc2217:// or socket://");
        return std::nullopt;
    }
    // Options after the address ("?ign_set_control" in other tools) are not taken.
    if (rest.find_first_of("/?#@") != std::string_view::npos) {
        Fail(why, "give only HOST:PORT after the scheme");
        return std::nullopt;
    }
    std::string_view host;
    std::string_view port;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        // "[::1]" fails because nothing follows ']', while "[::1]:23" gives host "::1" and port
        // "23".
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            Fail(why, "an IPv6 address is written [ADDRESS]:PORT");
            return std::nullopt;
        }
        host = rest.substr(1, close - 1);
        port = rest.substr(close + 2);
        if (!Ipv6Text(host)) {
            Fail(why, Quoted(host) + " is not an IPv6 address");
            return std::nullopt;
        }
    } else {
        // The last colon splits the name: "host:23" gives host "host". An unbracketed "::1:23"
        // leaves host "::1", which PlainHost rejects.
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos) {
            Fail(why, "the TCP port is missing: HOST:PORT");
            return std::nullopt;
        }
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (!PlainHost(host)) {
            Fail(why, host.empty() ? std::string("the host is missing: HOST:PORT")
                                   : Quoted(host) + " is not a host name or address");
            return std::nullopt;
        }
    }
    unsigned long number = 0;
    const bool digits =
        !port.empty() && port.size() <= 5 && std::all_of(port.begin(), port.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        });
    if (digits) {
        number = std::stoul(std::string(port));
    }
    if (!digits || number < 1 || number > 65535) {
        Fail(why, "the TCP port must be a number from 1 to 65535");
        return std::nullopt;
    }
    n.host = std::string(host);
    // The number is written back, so "00023" is stored as "23".
    n.port = std::to_string(number);
    return n;
}

}  // namespace tovra
