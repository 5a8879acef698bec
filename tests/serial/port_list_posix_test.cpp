// Port listing: virtual port links, and hardware ttys from a prepared sysfs tree.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "serial/port_list.h"
#include "serial/port_list_posix.h"
#include "tests/serial/port_names.h"
#include "tests/serial/pty_pair.h"

namespace tovra {
namespace {

namespace fs = std::filesystem;

// A fresh directory, removed with everything in it at the end.
class TempDir {
  public:
    // mkdtemp replaces the X's and creates the directory. On failure path_ stays empty, which the
    // tests check before use.
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "tovra-list-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    // Errors are ignored, so cleanup never throws from a destructor.
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // Copying is deleted because each copy would remove the same directory in its destructor.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

// A port directory as simulate makes it, readable by all and writable by its owner only,
// whatever the umask.
void MakePortDirectory(const fs::path& ports) {
    // create_directories follows the umask, so the modes are set explicitly. ListVirtualPorts
    // skips a directory that others can write, as the 0777 test below shows.
    fs::create_directories(ports);
    ::chmod(ports.parent_path().c_str(), 0755);
    ::chmod(ports.c_str(), 0755);
}

// Sets an environment variable for one test and puts the old value back afterwards.
class ScopedEnv {
  public:
    // A null value unsets the variable. The old value is copied into a string because later setenv
    // calls may overwrite the buffer that getenv returns.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // A variable that was absent before is unset again rather than left empty.
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    // Only the pointer is kept, so the caller's string must outlive the guard. The tests pass
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Ends the text with a newline, like a sysfs attribute file, so the code under test has to strip
// it.
void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text << "\n";
}

// An unset variable and an empty one both fall back to the per-user directory; for uid 1000 that
// is /tmp/tovra-rf-1000/ports.
TEST(VirtualPortDirectory, FollowsTheRuntimeDirectory) {
    {
        ScopedEnv env("XDG_RUNTIME_DIR", "/run/user/4242");
        EXPECT_EQ(VirtualPortDirectory(), "/run/user/4242/tovra-rf/ports");
    }
    const std::string fallback = "/tmp/tovra-rf-" + std::to_string(::getuid()) + "/ports";
    {
        ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
        EXPECT_EQ(VirtualPortDirectory(), fallback);
    }
    {
        ScopedEnv env("XDG_RUNTIME_DIR", "");
        EXPECT_EQ(VirtualPortDirectory(), fallback);
    }
}

TEST(ListPorts, FindsAVirtualPortLinkAndSkipsTheRest) {
    test::PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    TempDir runtime;
    ASSERT_FALSE(runtime.Path().empty());
    // Declared after runtime, so the variable is restored before the directory it points into is
    // removed.
    ScopedEnv env("XDG_RUNTIME_DIR", runtime.Path().c_str());
    const fs::path ports = VirtualPortDirectory();
    MakePortDirectory(ports);
    WriteFile(runtime.Path() / "plain", "x");
    fs::create_symlink(pty.SlavePath(), ports / "sim");
    fs::create_symlink(pty.SlavePath(), ports / "sim10");
    fs::create_symlink(pty.SlavePath(), ports / "sim9");
    // The target is never created, so this link dangles.
    fs::create_symlink(runtime.Path() / "gone", ports / "dangling");
    fs::create_symlink(runtime.Path() / "plain", ports / "to-a-file");
    WriteFile(ports / "not-a-link", "x");

    const std::vector<PortInfo> listed = ListPorts();
    std::vector<std::string> virtual_names;
    // The loop checks the order: entries with a vendor id come before every virtual port, and
    // entries without one come after all three virtual ports.
    for (const PortInfo& p : listed) {
        if (p.is_virtual) {
            virtual_names.push_back(p.name);
            EXPECT_NE(p.description.find(pty.SlavePath()), std::string::npos) << p.description;
        } else if (p.vendor_id.empty()) {
            EXPECT_EQ(virtual_names.size(), 3u) << p.name << ": built-in ports come last";
        } else {
            EXPECT_TRUE(virtual_names.empty()) << p.name << ": USB adapters come first";
        }
    }
    // The expected order sim, sim9, sim10 compares the digits as numbers; plain string order would
    // put sim10 before sim9.
    EXPECT_EQ(virtual_names,
              (std::vector<std::string>{(ports / "sim").string(), (ports / "sim9").string(),
                                        (ports / "sim10").string()}));
}

// Writable by others (0777) the directory yields an empty list, and a missing directory also
// yields an empty list rather than an error.
TEST(ListPorts, IgnoresAVirtualPortDirectoryOthersCanWrite) {
    test::PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    TempDir runtime;
    const fs::path ports = runtime.Path() / "tovra-rf" / "ports";
    MakePortDirectory(ports);
    fs::create_symlink(pty.SlavePath(), ports / "planted");
    ASSERT_EQ(ListVirtualPorts(ports.string()).size(), 1u);
    ::chmod(ports.c_str(), 0777);
    EXPECT_TRUE(ListVirtualPorts(ports.string()).empty());
    EXPECT_TRUE(ListVirtualPorts((runtime.Path() / "missing").string()).empty());
}

// A link to a device that is no serial line is no port: opening /dev/ptmx makes a new
// pseudo-terminal, /dev/tty is the user's own terminal, /dev/zero never ends.
TEST(ListPorts, PassesOverLinksToDevicesThatAreNoSerialLines) {
    test::PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    TempDir runtime;
    const fs::path ports = runtime.Path() / "tovra-rf" / "ports";
    MakePortDirectory(ports);
    for (const char* device : {"null", "zero", "tty", "ptmx", "console", "tty0", "random"}) {
        fs::create_symlink(std::string("/dev/") + device, ports / device);
    }
    fs::create_symlink(pty.SlavePath(), ports / "sim");
    // The unfiltered listing keeps links to non-serial devices, while the serial filter leaves
    // only the pty link.
    EXPECT_GT(ListVirtualPorts(ports.string()).size(), 4u) << "the doctor looks at them all";
    const std::vector<PortInfo> listed = ListSerialVirtualPorts(ports.string());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, (ports / "sim").string());
}

// A small sysfs: USB serial and ACM adapters, present and phantom 8250 slots, a console.
class FakeSysfs : public ::testing::Test {
  protected:
    // Three entries should not be listed: ttyS1 (type 0), tty0 (no device link) and ttyUSB1 (no
    // /dev node). That leaves five expected ports.
    void SetUp() override {
        ASSERT_FALSE(root_.Path().empty());
        const fs::path devices = root_.Path() / "devices";
        // ttyUSB0: usb-serial port -> interface -> USB device with the attributes.
        const fs::path cp2102 = devices / "usb1" / "1-1";
        WriteFile(cp2102 / "idVendor", "10c4");
        WriteFile(cp2102 / "idProduct", "ea60");
        WriteFile(cp2102 / "manufacturer", "Silicon Labs");
        WriteFile(cp2102 / "product", "CP2102 USB to UART Bridge Controller");
        WriteFile(cp2102 / "serial", "0001");
        fs::create_directories(cp2102 / "1-1:1.0" / "ttyUSB0");
        AddTty("ttyUSB0", cp2102 / "1-1:1.0" / "ttyUSB0");
        // ttyACM0: the tty's device is the interface itself; no strings in the descriptor.
        const fs::path acm = devices / "usb1" / "1-2";
        WriteFile(acm / "idVendor", "2341");
        WriteFile(acm / "idProduct", "0043");
        fs::create_directories(acm / "1-2:1.0");
        AddTty("ttyACM0", acm / "1-2:1.0");
        // 8250 slots: type 4 is a 16550A that is there, type 0 an empty legacy slot.
        const fs::path uart = devices / "platform" / "serial8250";
        fs::create_directories(root_.Path() / "drivers" / "serial8250");
        fs::create_directories(uart);
        // The driver link makes the slot look bound to serial8250, and the description test at the
        // end looks for that name.
        fs::create_directory_symlink(root_.Path() / "drivers" / "serial8250", uart / "driver");
        for (const char* name : {"ttyS0", "ttyS2", "ttyS10"}) {
            AddTty(name, uart, "4");
        }
        AddTty("ttyS1", uart, "0");
        // A virtual console: no device behind it.
        fs::create_directories(ClassTty() / "tty0");
        MakeNode("tty0");
        // A device whose node is missing from /dev.
        fs::create_directories(cp2102 / "1-1:1.1" / "ttyUSB1");
        fs::create_directories(ClassTty() / "ttyUSB1");
        fs::create_directory_symlink(cp2102 / "1-1:1.1" / "ttyUSB1",
                                     ClassTty() / "ttyUSB1" / "device");
    }

    fs::path ClassTty() const { return root_.Path() / "class" / "tty"; }
    fs::path Dev() const { return root_.Path() / "dev"; }

    // The type file is written only when type is given; the tests pass "4" for a present UART and
    // "0" for an empty slot.
    void AddTty(const std::string& name, const fs::path& device, const char* type = nullptr) {
        const fs::path tty = ClassTty() / name;
        fs::create_directories(tty);
        fs::create_directory_symlink(device, tty / "device");
        if (type != nullptr) {
            WriteFile(tty / "type", type);
        }
        MakeNode(name);
    }
    // Nodes are links to /dev/null: a character device that needs no privileges to make.
    void MakeNode(const std::string& name) {
        fs::create_directories(Dev());
        fs::create_symlink("/dev/null", Dev() / name);
    }

    // Built before SetUp runs and removed when the fixture is destroyed, so each test gets a fresh
    // tree.
    TempDir root_;
};

// The expected order compares numbers numerically (ttyS2 before ttyS10), so ttyACM0 is index 0,
// ttyS0 index 1 and ttyUSB0 index 4. ttyACM0 has no descriptor strings, so its description falls
// back to vendor:product.
TEST_F(FakeSysfs, ListsPresentDevicesByNameWithTheirUsbAttributes) {
    const std::vector<PortInfo> ports = ListTtyPorts(ClassTty().string(), Dev().string());
    const std::string dev = Dev().string() + "/";
    EXPECT_EQ(Names(ports), (std::vector<std::string>{dev + "ttyACM0", dev + "ttyS0", dev + "ttyS2",
                                                      dev + "ttyS10", dev + "ttyUSB0"}));
    ASSERT_EQ(ports.size(), 5u);
    const PortInfo& usb = ports[4];
    EXPECT_EQ(usb.vendor_id, "10c4");
    EXPECT_EQ(usb.product_id, "ea60");
    EXPECT_EQ(usb.manufacturer, "Silicon Labs");
    EXPECT_EQ(usb.product, "CP2102 USB to UART Bridge Controller");
    EXPECT_EQ(usb.serial_number, "0001");
    EXPECT_NE(usb.description.find("CP2102"), std::string::npos) << usb.description;
    EXPECT_FALSE(usb.is_virtual);

    const PortInfo& acm = ports[0];
    EXPECT_EQ(acm.vendor_id, "2341");
    EXPECT_EQ(acm.product_id, "0043");
    EXPECT_NE(acm.description.find("2341:0043"), std::string::npos) << acm.description;

    const PortInfo& uart = ports[1];
    EXPECT_TRUE(uart.vendor_id.empty());
    EXPECT_NE(uart.description.find("serial8250"), std::string::npos) << uart.description;
}

}  // namespace
}  // namespace tovra
