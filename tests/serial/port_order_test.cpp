// The order ports are offered in: USB adapters, virtual ports, built-in ports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/port_order.h"
#include "tests/serial/port_names.h"

namespace tovra {
namespace {

// The category comes from the fields, not from the name. Usb sets vendor and product ids, Virtual
// sets is_virtual, and BuiltIn leaves both unset.
PortInfo Usb(const char* name) {
    PortInfo p;
    p.name = name;
    p.vendor_id = "1a86";
    p.product_id = "7523";
    return p;
}
PortInfo Virtual(const char* name) {
    PortInfo p;
    p.name = name;
    p.is_virtual = true;
    return p;
}
PortInfo BuiltIn(const char* name) {
    PortInfo p;
    p.name = name;
    return p;
}

TEST(OrderForPicking, UsbThenVirtualThenBuiltInKeepingTheOrderWithinEach) {
    // The input interleaves the three groups. The expected names keep each group's input order, so
    // ttyS0 still comes before ttyS1 after the USB and virtual ports move ahead.
    std::vector<PortInfo> ports{BuiltIn("/dev/ttyS0"), Usb("/dev/ttyACM0"),  BuiltIn("/dev/ttyS1"),
                                Usb("/dev/ttyUSB0"),   Usb("/dev/ttyUSB10"), Virtual("/run/p/sim0"),
                                Virtual("/run/p/sim1")};
    OrderForPicking(ports);
    EXPECT_EQ(Names(ports),
              (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB10",
                                        "/run/p/sim0", "/run/p/sim1", "/dev/ttyS0", "/dev/ttyS1"}));
}

}  // namespace
}  // namespace tovra
