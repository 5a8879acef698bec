#pragma once

#include <string>
#include <vector>

namespace tovra::doctor {

// A USB device as sysfs shows it under bus/usb/devices, with what its interfaces are bound
// to and whether a tty came of it.
struct UsbDevice {
    std::string sysfs_name;  // "1-1.2"
    std::string vendor_id;
    std::string product_id;
    std::string product;
    std::string serial_number;
    std::vector<std::string> interface_drivers;  // one per bound interface
    bool has_tty = false;
};

std::vector<UsbDevice> ListUsbDevices(const std::string& sys_root);

}  // namespace tovra::doctor
