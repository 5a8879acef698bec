/*
 * Lists USB devices from a sysfs tree. Each entry under bus/usb/devices is resolved through its
 * link and kept only if it has an idVendor file, with its ids, product name and serial read as
 * single trimmed lines. Each child whose name starts with the device directory's name plus ":" is
 * taken as an interface: the name its driver link points to is recorded, and the interface is
 * searched for a tty. A missing devices directory yields an empty list.
 */
#include "doctor/usb_devices.h"

#include <filesystem>
#include <fstream>

namespace tovra::doctor {

namespace fs = std::filesystem;

namespace {

std::string Attribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    // Trailing spaces and carriage returns are stripped; an unreadable file gives "".
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

// usb-serial puts the tty at <interface>/ttyUSB0/tty/ttyUSB0, cdc-acm at
// <interface>/tty/ttyACM0; links (driver, subsystem, port) are not followed.
bool HasTty(const fs::path& interface) {
    std::error_code ec;
    fs::recursive_directory_iterator it(interface, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Entries at depths 0 to 3 below the interface are examined; deeper ones are neither
        // checked nor entered.
        if (it.depth() > 3) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string name = it->path().filename().string();
        // Any entry named "tty" or starting with "ttyUSB" or "ttyACM" counts.
        if (name == "tty" || name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<UsbDevice> ListUsbDevices(const std::string& sys_root) {
    std::vector<UsbDevice> devices;
    std::error_code ec;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(sys_root) / "bus" / "usb" / "devices", ec)) {
        std::error_code link_ec;
        // Resolving the link makes the attributes and interface children come from the real device
        // directory.
        const fs::path device = fs::canonical(entry.path(), link_ec);
        if (link_ec || !fs::exists(device / "idVendor", link_ec)) {
            continue;  // an interface, or a hub's own port
        }
        UsbDevice usb;
        usb.sysfs_name = entry.path().filename().string();
        usb.vendor_id = Attribute(device / "idVendor");
        usb.product_id = Attribute(device / "idProduct");
        usb.product = Attribute(device / "product");
        usb.serial_number = Attribute(device / "serial");
        // A device directory "1-1.2" has interfaces such as "1-1.2:1.0".
        const std::string interface_prefix = device.filename().string() + ":";
        for (const fs::directory_entry& child : fs::directory_iterator(device, link_ec)) {
            const std::string name = child.path().filename().string();
            if (name.rfind(interface_prefix, 0) != 0) {
                continue;
            }
            std::error_code driver_ec;
            const fs::path driver = fs::read_symlink(child.path() / "driver", driver_ec);
            // Unbound interfaces add no driver, so the list can be shorter than the number of
            // interfaces.
            if (!driver_ec) {
                usb.interface_drivers.push_back(driver.filename().string());
            }
            // Once one interface has a tty, the rest are not searched.
            usb.has_tty = usb.has_tty || HasTty(child.path());
        }
        devices.push_back(std::move(usb));
    }
    return devices;
}

}  // namespace tovra::doctor
