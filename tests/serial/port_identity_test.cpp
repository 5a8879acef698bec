// Stable identities of serial adapters, from a prepared /dev/serial tree.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "serial/port_identity.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;

// /dev nodes (plain files stand in for devices), /dev/serial/by-id and by-path links.
class FakeDevTree : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tovra-ident-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        for (const char* node : {"ttyUSB0", "ttyUSB1", "ttyACM0", "ttyS0"}) {
            std::ofstream(root_ / node) << "";
        }
        fs::create_directories(ById());
        fs::create_directories(ByPath());
        fs::create_directories(Virtual());
        // ttyUSB0 has a by-id name (two, in fact) and a by-path name.
        fs::create_symlink("../../ttyUSB0", ById() / "usb-FTDI_FT232R_A50285BI-if00-port0");
        fs::create_symlink("../../ttyUSB0", ById() / "usb-FTDI_FT232R_A50285BI-if00-port0-x");
        fs::create_symlink("../../ttyUSB0", ByPath() / "pci-0000:00:14.0-usb-0:1:1.0-port0");
        // ttyUSB1 only a by-path name: an adapter without a serial number.
        fs::create_symlink("../../ttyUSB1", ByPath() / "pci-0000:00:14.0-usb-0:2:1.0-port0");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    fs::path ById() const { return root_ / "serial" / "by-id"; }
    fs::path ByPath() const { return root_ / "serial" / "by-path"; }
    fs::path Virtual() const { return root_ / "ports"; }
    IdentityRoots Roots() const { return {ById().string(), ByPath().string(), Virtual().string()}; }
    std::string Node(const char* name) const { return (root_ / name).string(); }

    fs::path root_;
};

struct IdentityCase {
    std::string name;
    std::string node;  // under the tree's root
    std::string vendor, product, serial;
    bool is_virtual;
    std::string expected;  // "<node>": the port's own name
    bool names_adapter;    // the same name on another computer is the same adapter
};

void PrintTo(const IdentityCase& c, std::ostream* os) {
    *os << c.name;
}

class StableId : public FakeDevTree, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(StableId, PrefersByIdThenUsbSerialThenByPath) {
    const IdentityCase& c = GetParam();
    PortInfo info;
    info.name = c.is_virtual ? (Virtual() / c.node).string() : Node(c.node.c_str());
    info.vendor_id = c.vendor;
    info.product_id = c.product;
    info.serial_number = c.serial;
    info.is_virtual = c.is_virtual;
    EXPECT_EQ(StableIdOf(info, Roots()), c.expected == "<node>" ? info.name : c.expected);
    EXPECT_EQ(StableIdNamesTheAdapter(info.name, {info}, Roots()), c.names_adapter);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StableId,
    ::testing::Values(
        // The first by-id name in order, so that it is the same every time.
        IdentityCase{"by_id", "ttyUSB0", "0403", "6001", "A50285BI", false,
                     "usb-FTDI_FT232R_A50285BI-if00-port0", true},
        IdentityCase{"usb_serial_without_by_id", "ttyACM0", "2341", "0043", "7543", false,
                     "usb:2341:0043:7543", true},
        IdentityCase{"by_path_without_serial", "ttyUSB1", "1a86", "7523", "", false,
                     "by-path:pci-0000:00:14.0-usb-0:2:1.0-port0", false},
        IdentityCase{"virtual_link", "sim3", "", "", "", true, "virtual:sim3", true},
        IdentityCase{"nothing_stable", "ttyS0", "", "", "", false, "<node>", false}),
    [](const auto& info) { return info.param.name; });

TEST_F(FakeDevTree, APortNamedThroughALinkIsTheListedAdapter) {
    PortInfo listed;
    listed.name = Node("ttyACM0");
    listed.vendor_id = "2341";
    listed.product_id = "0043";
    listed.serial_number = "7543";
    const fs::path alias = root_ / "my-modem";
    fs::create_symlink("ttyACM0", alias);
    EXPECT_EQ(StableIdOfPort(alias.string(), {listed}, Roots()), "usb:2341:0043:7543");
    EXPECT_EQ(StableIdOfPort(Node("ttyACM0"), {listed}, Roots()), "usb:2341:0043:7543");
    // A port the listing does not know, in the virtual port directory or elsewhere.
    EXPECT_EQ(StableIdOfPort((Virtual() / "sim0").string(), {}, Roots()), "virtual:sim0");
    EXPECT_EQ(StableIdOfPort("/dev/pts/7", {}, Roots()), "/dev/pts/7");
}

// A bare name as the ports list shows it stands for the listed ports it names; a path never.
TEST_F(FakeDevTree, ABareNameFindsTheListedPortsItNames) {
    PortInfo sim;
    sim.name = (Virtual() / "sim1").string();
    sim.is_virtual = true;
    PortInfo usb;
    usb.name = Node("ttyUSB0");
    PortInfo acm;
    acm.name = Node("ttyACM0");
    acm.vendor_id = "2341";
    acm.product_id = "0043";
    acm.serial_number = "7543";
    const std::vector<PortInfo> listed{sim, usb, acm};
    const auto names = [&](const std::string& name) {
        std::vector<std::string> found;
        for (const PortInfo& p : PortsNamedLike(name, listed, Roots())) {
            found.push_back(p.name);
        }
        return found;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names("sim1"), Names{sim.name});          // the link's name
    EXPECT_EQ(names("virtual:sim1"), Names{sim.name});  // the whole stable id
    EXPECT_EQ(names("SIM1"), Names{sim.name});          // case aside
    EXPECT_EQ(names("usb-FTDI_FT232R_A50285BI-if00-port0"), Names{usb.name});
    EXPECT_EQ(names("ttyUSB0"), Names{usb.name});  // the device's own name
    EXPECT_EQ(names("2341:0043:7543"), Names{acm.name});
    EXPECT_EQ(names("sim2"), Names{});
    EXPECT_EQ(names(sim.name), Names{});  // a path is taken as it is
    EXPECT_EQ(names(""), Names{});
}

}  // namespace
}  // namespace tovra
