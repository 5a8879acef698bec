/*
 * Looks up USB vendor and product ids in the fixed table of serial bridges, ignoring case, and
 * formats a bridge as its chip name followed by its ids. The lookup is a linear scan that returns
 * the address of the first matching entry, which points into the constexpr table itself.
 */
#include "doctor/usb_bridges.h"

#include <algorithm>
#include <cctype>

namespace tovra::doctor {

namespace {

bool SameHex(std::string_view a, std::string_view b) {
    // Lengths must match, so "403" does not match "0403".
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

const UsbSerialBridge* FindUsbSerialBridge(std::string_view vendor_id,
                                           std::string_view product_id) {
    for (const UsbSerialBridge& bridge : kUsbSerialBridges) {
        if (SameHex(bridge.vendor_id, vendor_id) && SameHex(bridge.product_id, product_id)) {
            return &bridge;
        }
    }
    return nullptr;
}

// The FT232R entry gives "FT232R (0403:6001)".
std::string BridgeName(const UsbSerialBridge& bridge) {
    return std::string(bridge.chip) + " (" + std::string(bridge.vendor_id) + ":" +
           std::string(bridge.product_id) + ")";
}

}  // namespace tovra::doctor
