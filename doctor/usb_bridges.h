#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tovra::doctor {

// The USB serial bridges that LoRa modules and their boards are usually attached through.
// The udev rule the package installs (70-tovra-rf.rules) names exactly these; a test holds
// the two together.
struct UsbSerialBridge {
    std::string_view vendor_id;  // four lower-case hex digits, as sysfs shows them
    std::string_view product_id;
    std::string_view chip;
    std::string_view driver;  // the kernel module that makes a tty of it
};

inline constexpr std::array<UsbSerialBridge, 18> kUsbSerialBridges{{
    {"1a86", "7523", "CH340", "ch341"},
    {"1a86", "7522", "CH340K", "ch341"},
    {"1a86", "5523", "CH341", "ch341"},
    {"10c4", "ea60", "CP2102/CP2104", "cp210x"},
    {"10c4", "ea70", "CP2105", "cp210x"},
    {"10c4", "ea71", "CP2108", "cp210x"},
    {"0403", "6001", "FT232R", "ftdi_sio"},
    {"0403", "6010", "FT2232", "ftdi_sio"},
    {"0403", "6011", "FT4232H", "ftdi_sio"},
    {"0403", "6014", "FT232H", "ftdi_sio"},
    {"0403", "6015", "FT230X/FT231X", "ftdi_sio"},
    {"067b", "2303", "PL2303", "pl2303"},
    {"067b", "23a3", "PL2303GC", "pl2303"},
    {"067b", "23b3", "PL2303GB", "pl2303"},
    {"067b", "23c3", "PL2303GT", "pl2303"},
    {"067b", "23d3", "PL2303GL", "pl2303"},
    {"067b", "23e3", "PL2303GE", "pl2303"},
    {"067b", "23f3", "PL2303GS", "pl2303"},
}};

// The bridge with these ids (any case), or nullptr.
const UsbSerialBridge* FindUsbSerialBridge(std::string_view vendor_id, std::string_view product_id);

// "CH340 (1a86:7523)"
std::string BridgeName(const UsbSerialBridge& bridge);

// The file name of the package's udev rule.
inline constexpr std::string_view kOwnUdevRule = "70-tovra-rf.rules";

}  // namespace tovra::doctor
