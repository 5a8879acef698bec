#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "serial/serial_error.h"

namespace tovra {

class PortTransport;

// Where a transport reports failures: the channel's ReaderError when reported on its reader
// thread, its LastError otherwise. Callable from any thread.
using TransportErrorSink = std::function<void(SerialError)>;
// Makes a transport that reports into the sink.
using TransportFactory = std::function<std::unique_ptr<PortTransport>(TransportErrorSink)>;

// Which transport reaches a port, by the scheme of its name (port_name.h PortScheme):
// "rfc2217" for "rfc2217://HOST:PORT", the empty scheme for a name without one (a device
// path, "COM3"). A channel is made with one; a test hands in its fakes, and a new way of
// reaching ports is one more entry.
class TransportRegistry {
  public:
    // Ports whose names have this scheme (lower case; empty: no scheme) are reached
    // through what make makes. Replaces an earlier entry for the scheme.
    TransportRegistry& Add(std::string scheme, TransportFactory make);
    // The factory for a scheme, or null when none reaches it.
    const TransportFactory* Find(std::string_view scheme) const;
    // The schemes with a transport, as a user writes them: "rfc2217:// or socket://".
    std::string SchemeList() const;

  private:
    std::map<std::string, TransportFactory, std::less<>> factories_;
};

// The real transports: the OS's serial ports for names without a scheme (the backend CMake
// picks), "rfc2217://" (telnet with the COM port option) and "socket://" (raw TCP).
TransportRegistry DefaultTransports();

}  // namespace tovra
