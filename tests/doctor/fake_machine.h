#pragma once

// A machine on disk for the doctor: sysfs, /dev, /proc, the group database, udev's rules
// and records, installed programs and a virtual port directory under one temporary root. Owners
// and modes of nodes are the test's (Owner), as a test cannot chown files.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "doctor/doctor.h"

namespace tovra::doctor::test {

namespace fs = std::filesystem;

class FakeMachine {
  public:
    static constexpr unsigned kUid = 1001;  // "pat"
    static constexpr unsigned kDialout = 20;
    static constexpr unsigned kUucp = 10;

    FakeMachine() {
        std::string pattern = (fs::temp_directory_path() / "tovra-doctor-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            root_ = pattern;
        }
        Write("etc/group", "root:x:0:\nuucp:x:10:\ndialout:x:20:\nplugdev:x:46:pat\npat:x:1001:\n");
        Write("etc/passwd",
              "root:x:0:0:root:/root:/bin/bash\npat:x:1001:1001:Pat:/home/pat:/bin/bash\n"
              "sam:x:1002:1002:Sam:/home/sam:/bin/bash\n");
        fs::create_directories(Path("sys/class/tty"));
        fs::create_directories(Path("sys/bus/usb/devices"));
        fs::create_directories(Path("dev"));
        fs::create_directories(Path("proc"));
        fs::create_directories(Path("etc/udev/rules.d"));
        fs::create_directories(Path("usr/lib/udev/rules.d"));
        fs::create_directories(Path("run/udev/data"));
        Write("usr/bin/bash", "");
        fs::create_directories(VirtualDir());
        Owner(VirtualDir().parent_path(), S_IFDIR | 0700, kUid, 1001);
        Owner(VirtualDir(), S_IFDIR | 0755, kUid, 1001);
        AddProcess(1, "systemd");
    }
    ~FakeMachine() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    FakeMachine(const FakeMachine&) = delete;
    FakeMachine& operator=(const FakeMachine&) = delete;

    fs::path Path(const std::string& relative) const { return root_ / relative; }
    fs::path Dev(const std::string& name) const { return root_ / "dev" / name; }
    fs::path VirtualDir() const { return root_ / "run/user/1001/tovra-rf/ports"; }

    void Write(const std::string& relative, const std::string& text) {
        fs::create_directories(Path(relative).parent_path());
        std::ofstream(Path(relative)) << text;
    }

    // A USB device at bus/usb/devices/<name> with one interface; usb_serial adds the tty
    // there the way usb-serial does; driver is what the interface is bound to.
    fs::path AddUsb(const std::string& name, const std::string& vendor, const std::string& product,
                    const std::string& serial, const std::string& driver) {
        const fs::path device = Path("sys/devices/pci0000:00/usb1") / name;
        fs::create_directories(device / (name + ":1.0"));
        std::ofstream(device / "idVendor") << vendor << "\n";
        std::ofstream(device / "idProduct") << product << "\n";
        std::ofstream(device / "product") << "USB Serial\n";
        if (!serial.empty()) {
            std::ofstream(device / "serial") << serial << "\n";
        }
        if (!driver.empty()) {
            fs::create_directories(Path("sys/bus/usb/drivers") / driver);
            fs::create_directory_symlink(Path("sys/bus/usb/drivers") / driver,
                                         device / (name + ":1.0") / "driver");
        }
        fs::create_directory_symlink(device, Path("sys/bus/usb/devices") / name);
        return device;
    }

    // A tty of a USB device (usb-serial style), with its device number and node.
    void AddUsbTty(const fs::path& usb_device, const std::string& tty, const std::string& number,
                   unsigned mode, unsigned uid, unsigned gid) {
        const fs::path port = usb_device / (usb_device.filename().string() + ":1.0") / tty;
        fs::create_directories(port / "tty" / tty);
        AddTty(tty, port, number, mode, uid, gid);
    }

    // A built-in UART (type 4, a 16550A) with its node.
    void AddUart(const std::string& tty, const std::string& number, unsigned mode, unsigned uid,
                 unsigned gid) {
        const fs::path uart = Path("sys/devices/platform/serial8250");
        fs::create_directories(uart);
        AddTty(tty, uart, number, mode, uid, gid);
        std::ofstream(Path("sys/class/tty") / tty / "type") << "4\n";
    }

    // udev's record of a device: E: properties and G: tags, one a line.
    void UdevRecord(const std::string& number, const std::string& lines) {
        Write("run/udev/data/c" + number, lines);
    }

    void AddProcess(int pid, const std::string& name, const std::string& open_path = {}) {
        const fs::path dir = Path("proc") / std::to_string(pid);
        fs::create_directories(dir / "fd");
        std::ofstream(dir / "comm") << name << "\n";
        if (!open_path.empty()) {
            fs::create_symlink(open_path, dir / "fd" / "3");
        }
    }

    void Owner(const fs::path& path, unsigned mode, unsigned uid, unsigned gid,
               std::vector<AclEntry> acl = {}) {
        NodeInfo node;
        node.mode = mode;
        node.uid = uid;
        node.gid = gid;
        node.acl = std::move(acl);
        nodes_[path.string()] = node;
    }

    DoctorInputs Inputs(const std::string& only_port = {}) const {
        DoctorInputs in;
        in.roots.sys = Path("sys").string();
        in.roots.dev = Path("dev").string();
        in.roots.proc = Path("proc").string();
        in.roots.group_file = Path("etc/group").string();
        in.roots.passwd_file = Path("etc/passwd").string();
        in.roots.udev_rules_dirs = {Path("etc/udev/rules.d").string(),
                                    Path("usr/lib/udev/rules.d").string()};
        in.roots.udev_data = Path("run/udev/data").string();
        in.roots.program_dirs = {Path("usr/bin").string()};
        in.roots.virtual_port_dir = VirtualDir().string();
        in.user.uid = kUid;
        in.user.name = "pat";
        in.user.login_gids = {1001, 46};
        in.only_port = only_port;
        const std::map<std::string, NodeInfo> nodes = nodes_;
        // Links are followed as stat does; the /dev/null that stands in for a pseudo-terminal
        // reads as one of pat's (crw--w---- pat:tty).
        in.inspect = [nodes](const std::string& path) -> std::optional<NodeInfo> {
            fs::path current(path);
            for (int step = 0; step < 8; ++step) {
                const auto found = nodes.find(current.string());
                if (found != nodes.end()) {
                    return found->second;
                }
                if (current == "/dev/null") {
                    NodeInfo pty;
                    pty.mode = S_IFCHR | 0620;
                    pty.uid = kUid;
                    pty.gid = 5;
                    return pty;
                }
                std::error_code ec;
                const fs::path target = fs::read_symlink(current, ec);
                if (ec) {
                    break;
                }
                current = target.is_absolute() ? target : current.parent_path() / target;
            }
            return std::nullopt;
        };
        return in;
    }

  private:
    void AddTty(const std::string& tty, const fs::path& device, const std::string& number,
                unsigned mode, unsigned uid, unsigned gid) {
        const fs::path entry = Path("sys/class/tty") / tty;
        fs::create_directories(entry);
        fs::create_directory_symlink(device, entry / "device");
        std::ofstream(entry / "dev") << number << "\n";
        // A link to /dev/null: a character device that needs no privileges to make.
        fs::create_symlink("/dev/null", Dev(tty));
        Owner(Dev(tty), S_IFCHR | mode, uid, gid);
    }

    fs::path root_;
    std::map<std::string, NodeInfo> nodes_;
};

}  // namespace tovra::doctor::test
