#pragma once

#include <string>
#include <vector>

#include "serial/port_list.h"

namespace tovra {

// Where the system names serial adapters by what they are rather than by the order they
// were plugged in; parameters so that tests can point them at a prepared tree.
struct IdentityRoots {
    std::string by_id = "/dev/serial/by-id";
    std::string by_path = "/dev/serial/by-path";
    std::string virtual_dir = VirtualPortDirectory();
};

// A name for the adapter behind a port that stays the same when it is unplugged and
// plugged in again, whatever tty number it then gets:
//   - its /dev/serial/by-id name ("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"),
//   - else "usb:VID:PID:SERIAL" from the USB descriptor,
//   - else "by-path:NAME" from /dev/serial/by-path (the USB socket it is plugged into, for
//     adapters without a serial number),
//   - a virtual port: "virtual:NAME", its link's name,
//   - else the port's own name.
std::string StableIdOf(const PortInfo& port, const IdentityRoots& roots = {});

// The same for a port as the user names it (a device path, a link, COMn), looked up
// among the listed ports.
std::string StableIdOfPort(const std::string& port, const std::vector<PortInfo>& listed,
                           const IdentityRoots& roots = {});

// Whether that name is the adapter's own wherever it is plugged in (a USB serial number, a
// virtual port's link name), so that stations on other computers seeing the same name see
// the same module; not so for a USB socket, a built-in port or an adapter without a serial
// number, whose names recur from computer to computer.
bool StableIdNamesTheAdapter(const std::string& port, const std::vector<PortInfo>& listed,
                             const IdentityRoots& roots = {});

// The listed ports a bare name (no folder, as `tovra-rf ports` shows in its STABLE ID
// column: "sim1", "virtual:sim1", a by-id name) may stand for: those whose stable id, the
// part after its kind ("virtual:", "usb:", "by-path:") or whose file name is that name,
// case aside. For a hint when a port of that name does not exist; nothing for a path.
std::vector<PortInfo> PortsNamedLike(const std::string& name, const std::vector<PortInfo>& listed,
                                     const IdentityRoots& roots = {});

}  // namespace tovra
