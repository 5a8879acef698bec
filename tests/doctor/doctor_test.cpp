// tovra-rf doctor against prepared machines: one with every problem it knows, one with none.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "doctor/doctor.h"
#include "doctor/report_output.h"
#include "tests/doctor/fake_machine.h"

namespace tovra::doctor {
namespace {

using test::FakeMachine;
namespace fs = std::filesystem;

// Failure messages print the whole report as text, so a missing or extra finding can be seen among
// the rest.
std::string Dump(const DoctorReport& report) {
    return ReportText(report);
}

// Returns the first finding whose check and subject both match exactly, or nullptr; an empty
// subject finds machine-wide findings such as udev-rule or virtual-ports.
const Finding* Find(const DoctorReport& report, const std::string& check,
                    const std::string& subject) {
    for (const Finding& f : report.findings) {
        if (f.check == check && f.subject == subject) {
            return &f;
        }
    }
    return nullptr;
}

// Every problem at once: pat was just added to dialout, ModemManager probes, brltty claims
// CH340 and CP210x, minicom holds a port, two CH340 without serial numbers, two FTDI with
// one serial number, a CP2102 without a driver, a PL2303 held through usbfs, virtual links
// that lead to listed ports, and a virtual port directory that is not pat's.
class BrokenMachine : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each expectation in the tests below rests on something set up here, so a change here
        // must be matched in their expected lists.
        FakeMachine& m = machine_;
        // pat is in dialout and plugdev only in the group database; no login group ids are set,
        // unlike HealthyMachine, which is what gives ttyUSB0 its "not in this login" finding.
        m.Write("etc/group",
                "root:x:0:\nuucp:x:10:\ndialout:x:20:pat\nplugdev:x:46:pat\n"
                "pat:x:1001:\n");
        // Two CH340 adapters (1a86:7523) with empty serial numbers: one node in dialout, one in
        // uucp, so the first shows the login-group problem and the second shows that pat is not in
        // the group.
        const auto ch340a = m.AddUsb("1-1", "1a86", "7523", "", "ch341");
        m.AddUsbTty(ch340a, "ttyUSB0", "188:0", 0660, 0, FakeMachine::kDialout);
        const auto ch340b = m.AddUsb("1-2", "1a86", "7523", "", "ch341");
        m.AddUsbTty(ch340b, "ttyUSB1", "188:1", 0660, 0, FakeMachine::kUucp);
        // The two FTDI adapters share the serial number A5XK3RJT, which is the serial-number
        // finding for ttyUSB2 and ttyUSB3 together.
        const auto ftdi_a = m.AddUsb("1-3", "0403", "6001", "A5XK3RJT", "ftdi_sio");
        m.AddUsbTty(ftdi_a, "ttyUSB2", "188:2", 0660, 0, FakeMachine::kDialout);
        // The ACL entry gives pat's uid permission 6, read and write, so ttyUSB2 counts as
        // reachable through the uaccess ACL even though its group is not in this login.
        m.Owner(m.Dev("ttyUSB2"), S_IFCHR | 0660, 0, FakeMachine::kDialout,
                {{AclEntry::Kind::kUser, FakeMachine::kUid, 6}});
        m.UdevRecord("188:2", "E:ID_VENDOR_ID=0403\nG:uaccess\n");
        const auto ftdi_b = m.AddUsb("1-4", "0403", "6001", "A5XK3RJT", "ftdi_sio");
        m.AddUsbTty(ftdi_b, "ttyUSB3", "188:3", 0666, 0, FakeMachine::kDialout);
        // ID_MM_DEVICE_IGNORE=1 is why ttyUSB3 alone among the USB ports has no ModemManager
        // problem.
        m.UdevRecord("188:3", "E:ID_MM_DEVICE_IGNORE=1\n");
        // The CP2102 has a serial number but no tty, so it is reported under its USB path as "USB
        // 1-5".
        m.AddUsb("1-5", "10c4", "ea60", "0001", "");    // no driver bound
        m.AddUsb("1-6", "067b", "2303", "", "usbfs");   // held by a program
        // This device must produce no problem at all, which the leftover-problems check in the
        // first test enforces.
        m.AddUsb("1-7", "046d", "c52b", "", "usbhid");  // not a serial bridge
        // Mode 0666 lets anyone use ttyS0, and as a built-in port it is never ModemManager's.
        m.AddUart("ttyS0", "4:64", 0666, 0, FakeMachine::kDialout);

        // A running ModemManager is what makes each untagged USB port a problem.
        m.AddProcess(250, "ModemManager");
        // minicom holding ttyUSB0 gives the holders problem whose fix is kill 300.
        m.AddProcess(300, "minicom", m.Dev("ttyUSB0").string());
        m.AddProcess(301, "bash", "/dev/pts/0");
        m.AddProcess(302, "tovra-rf-tool", m.Dev("ttyS0").string());  // the user's own window

        // The rule names the CH340 by PRODUCT and the CP2102 by idVendor and idProduct, and the
        // empty usr/bin/brltty is enough for brltty to count as installed.
        m.Write("usr/lib/udev/rules.d/85-brltty.rules",
                "# Baum\nENV{PRODUCT}==\"1a86/7523/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"bm\"\n"
                "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"10c4\", ATTRS{idProduct}==\"ea60\", "
                "GOTO=\"brltty_usb_run\"\n");
        m.Write("usr/bin/brltty", "");

        // adapter leads to ttyUSB1, so it shares that port's uucp access problem as well as
        // getting its own names finding.
        fs::create_symlink(m.Dev("ttyUSB1"), m.VirtualDir() / "adapter");
        // sim0 and sim1 lead to the same place, so the second is reported as a link to the first
        // while sim0 gets no finding.
        fs::create_symlink("/dev/null", m.VirtualDir() / "sim0");
        fs::create_symlink("/dev/null", m.VirtualDir() / "sim1");
        // Mode 0755 keeps others from writing, so the only virtual-ports problem is the owner
        // 1002, which is not pat's.
        m.Owner(m.VirtualDir(), S_IFDIR | 0755, 1002, 1002);
    }

    FakeMachine machine_;
};

TEST_F(BrokenMachine, FindsEveryProblemWithWhatItSawAndTheFix) {
    const DoctorReport report = RunDoctor(machine_.Inputs());
    const std::string usb0 = machine_.Dev("ttyUSB0").string();
    const std::string usb1 = machine_.Dev("ttyUSB1").string();
    const std::string usb2 = machine_.Dev("ttyUSB2").string();
    const std::string usb3 = machine_.Dev("ttyUSB3").string();
    const std::string dir = machine_.VirtualDir().string();
    struct Expected {
        std::string check, subject, saw, fix;
    };
    // saw and fix are matched as substrings so surrounding wording may change; check and subject
    // must match exactly.
    const std::vector<Expected> expected{
        {"access", usb0, "in group dialout in the group database but not in this login",
         "log out and in again"},
        {"modemmanager", usb0, "not tagged ID_MM_DEVICE_IGNORE", "70-tovra-rf.rules"},
        {"holders", usb0, "minicom (pid 300)", "kill 300"},
        {"access", usb1, "crw-rw---- root:uucp; pat is not in group uucp",
         "sudo usermod -aG uucp pat"},
        {"modemmanager", usb1, "not tagged", "systemctl disable --now ModemManager"},
        {"modemmanager", usb2, "not tagged", "0403:6001"},
        {"names", dir + "/adapter", "is a link to " + usb1, "rm " + dir + "/adapter"},
        {"access", dir + "/adapter", "pat is not in group uucp", "sudo usermod -aG uucp pat"},
        {"names", dir + "/sim1", "is a link to " + dir + "/sim0", "rm " + dir + "/sim1"},
        {"serial-number", usb2 + ", " + usb3, "share 0403:6001 serial number A5XK3RJT",
         "/dev/serial/by-path"},
        {"serial-number", usb0 + ", " + usb1, "1a86:7523 adapters have no serial number",
         "/dev/serial/by-path"},
        {"brltty", "", "brltty is installed and", "sudo apt-get remove brltty"},
        {"driver", "USB 1-5",
         "CP2102/CP2104 (10c4:ea60) is plugged in but has no serial port: "
         "no driver is bound",
         "sudo modprobe cp210x"},
        {"driver", "USB 1-6", "holds it through usbfs", "brltty"},
        {"virtual-ports", "", "not pat's own", "sudo chown pat " + dir},
    };
    // Every problem is collected first and erased as it is matched, so whatever is left over was
    // not expected.
    std::set<std::pair<std::string, std::string>> problems;
    for (const Finding& f : report.findings) {
        if (f.severity == Severity::kProblem) {
            problems.emplace(f.check, f.subject);
        }
    }
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.check + " " + e.subject);
        const auto at =
            std::find_if(report.findings.begin(), report.findings.end(), [&](const Finding& f) {
                return f.check == e.check && f.subject == e.subject &&
                       f.saw.find(e.saw) != std::string::npos;
            });
        // ASSERT ends the whole test at the first expected finding that is absent, after printing
        // the full report.
        ASSERT_NE(at, report.findings.end()) << Dump(report);
        EXPECT_EQ(at->severity, Severity::kProblem);
        EXPECT_NE(at->fix.find(e.fix), std::string::npos) << at->fix;
        problems.erase({e.check, e.subject});
    }
    // problems.begin() is dereferenced only when the set is non-empty, since gtest evaluates the
    // streamed message only on failure.
    EXPECT_TRUE(problems.empty()) << "unexpected: " << problems.begin()->first << " "
                                  << problems.begin()->second << "\n"
                                  << Dump(report);
}

TEST_F(BrokenMachine, SaysHowEachPortThatWorksIsReached) {
    const DoctorReport report = RunDoctor(machine_.Inputs());
    // ttyUSB2's group is not in this login, so an OK verdict here can only come from the ACL entry
    // set up for pat.
    const Finding* acl = Find(report, "access", machine_.Dev("ttyUSB2").string());
    ASSERT_NE(acl, nullptr);
    EXPECT_EQ(acl->severity, Severity::kOk);
    EXPECT_NE(acl->saw.find("through the uaccess ACL"), std::string::npos) << acl->saw;
    // Tagged ID_MM_DEVICE_IGNORE, ttyUSB3 still gets a ModemManager finding, but an OK one.
    const Finding* ignored = Find(report, "modemmanager", machine_.Dev("ttyUSB3").string());
    ASSERT_NE(ignored, nullptr);
    EXPECT_EQ(ignored->severity, Severity::kOk);
    const Finding* uart = Find(report, "access", machine_.Dev("ttyS0").string());
    ASSERT_NE(uart, nullptr);
    EXPECT_EQ(uart->severity, Severity::kOk);
    // The tool's own window holding a port is said, not called a problem, and never killed.
    const Finding* window = Find(report, "holders", machine_.Dev("ttyS0").string());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->severity, Severity::kNote);
    EXPECT_NE(window->saw.find("open in this tool: tovra-rf-tool (pid 302)"), std::string::npos)
        << window->saw;
    EXPECT_EQ(window->fix.find("kill"), std::string::npos) << window->fix;
    // Built-in ports are not ModemManager's.
    EXPECT_EQ(Find(report, "modemmanager", machine_.Dev("ttyS0").string()), nullptr);
    // USB adapters first, then virtual ports, then built-in ones.
    ASSERT_FALSE(report.ports.empty());
    EXPECT_EQ(report.ports.front().port.name, machine_.Dev("ttyUSB0").string());
    EXPECT_EQ(report.ports.back().port.name, machine_.Dev("ttyS0").string());
    // Only minicom holds ttyUSB0; bash holds a pts and is not counted.
    ASSERT_EQ(report.ports.front().holders.size(), 1u);
    EXPECT_EQ(report.ports.front().holders.front().name, "minicom");
}

TEST_F(BrokenMachine, TextAndJsonCarryTheSameProblems) {
    const DoctorReport report = RunDoctor(machine_.Inputs());
    const int problems = report.ProblemCount();
    const std::string text = ReportText(report);
    // The text summary, the JSON count and the count of JSON findings marked problem must all
    // equal ProblemCount.
    EXPECT_NE(text.find("\n" + std::to_string(problems) + " problems found.\n"), std::string::npos)
        << text;
    // The text form puts each further fix on a line of its own after "or:".
    EXPECT_NE(text.find("or: kill 300\n"), std::string::npos) << text;
    const nlohmann::json json = nlohmann::json::parse(ReportJson(report));
    EXPECT_EQ(json["problems"], problems);
    EXPECT_EQ(json["user"]["name"], "pat");
    EXPECT_EQ(json["ports"][0]["held_by"][0]["pid"], 300);
    EXPECT_EQ(json["ports"][0]["group"], "dialout");
    int json_problems = 0;
    for (const auto& finding : json["findings"]) {
        json_problems += finding["severity"] == "problem" ? 1 : 0;
    }
    EXPECT_EQ(json_problems, problems);
}

TEST_F(BrokenMachine, OnePortByAnyNameLeadingToIt) {
    fs::create_directories(machine_.Path("dev/serial/by-id"));
    // The by-id link is relative, ../../ttyUSB0, and resolves to ttyUSB0 inside the machine's dev
    // directory.
    fs::create_symlink("../../ttyUSB0", machine_.Path("dev/serial/by-id/usb-1a86_USB_Serial"));
    const DoctorReport one =
        RunDoctor(machine_.Inputs(machine_.Path("dev/serial/by-id/usb-1a86_USB_Serial")));
    // A port asked for by any name is reported once under its device path, and every finding is
    // about it, a USB device by path, or the machine as a whole.
    ASSERT_EQ(one.ports.size(), 1u);
    EXPECT_EQ(one.ports[0].port.name, machine_.Dev("ttyUSB0").string());
    for (const Finding& f : one.findings) {
        EXPECT_TRUE(f.subject.empty() || f.subject == machine_.Dev("ttyUSB0").string() ||
                    f.subject.rfind("USB ", 0) == 0)
            << f.subject;
    }

    const std::string missing = machine_.Dev("ttyUSB9").string();
    // A port that does not exist gives no port entry, only a "port" finding that says so.
    const DoctorReport none = RunDoctor(machine_.Inputs(missing));
    EXPECT_TRUE(none.ports.empty());
    const Finding* gone = Find(none, "port", missing);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->saw, "There is no port " + missing);
}

// Everything in order: pat is in dialout in this login, the package's rule is installed,
// ModemManager and brltty are absent, the adapter has its serial number and its driver.
TEST(HealthyMachine, HasNoProblems) {
    FakeMachine m;
    m.Write("etc/group", "root:x:0:\ndialout:x:20:pat\nplugdev:x:46:pat\npat:x:1001:\n");
    const auto cp2102 = m.AddUsb("1-1", "10c4", "ea60", "0001", "cp210x");
    m.AddUsbTty(cp2102, "ttyUSB0", "188:0", 0660, 0, FakeMachine::kDialout);
    // The udev record tags the CP2102 to be ignored by ModemManager and for uaccess, so neither
    // check has a problem.
    m.UdevRecord("188:0", "E:ID_MM_DEVICE_IGNORE=1\nG:uaccess\n");
    m.AddUart("ttyS0", "4:64", 0660, 0, FakeMachine::kDialout);
    // The presence of the package's rule file gives the OK udev-rule finding checked below.
    m.Write("usr/lib/udev/rules.d/70-tovra-rf.rules", "# the package's rule\n");
    // brltty's rule switched off by a link in /etc, as the doctor advises.
    m.Write("usr/lib/udev/rules.d/85-brltty.rules", "ENV{PRODUCT}==\"1a86/7523/*\"\n");
    // A /dev/null link of the same name in etc/udev/rules.d masks the brltty rule, as udev lets a
    // file in /etc override one of the same name in /usr/lib.
    fs::create_symlink("/dev/null", m.Path("etc/udev/rules.d/85-brltty.rules"));
    // minicom holds a port this machine does not list, so it is no holder problem.
    m.AddProcess(300, "minicom", "/dev/ttyUSB7");
    fs::create_symlink("/dev/null", m.VirtualDir() / "sim0");

    DoctorInputs inputs = m.Inputs();
    // Login group ids that include 20 are what turn pat's database-only dialout membership into
    // access through group dialout.
    inputs.user.login_gids = {1001, 20, 46};
    const DoctorReport report = RunDoctor(inputs);
    EXPECT_EQ(report.ProblemCount(), 0) << Dump(report);
    EXPECT_NE(ReportText(report).find("\nNo problems found.\n"), std::string::npos);
    const Finding* access = Find(report, "access", m.Dev("ttyUSB0").string());
    ASSERT_NE(access, nullptr);
    EXPECT_NE(access->saw.find("through group dialout"), std::string::npos) << access->saw;
    const Finding* rule = Find(report, "udev-rule", "");
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->severity, Severity::kOk);
    const Finding* serial = Find(report, "serial-number", m.Dev("ttyUSB0").string());
    EXPECT_EQ(serial, nullptr);  // it has one
}

// Who may read and write a node, in the kernel's order: owner, named user, groups, others.
TEST(Access, DecidesAsTheKernelDoes) {
    // mask is the ACL mask and is left empty when a case has no ACL; login_gids are the groups of
    // this login, while group_file is the group database.
    struct Case {
        const char* name;
        unsigned mode, uid, gid;
        std::vector<AclEntry> acl;
        std::optional<unsigned> mask;
        std::vector<unsigned> login_gids;
        const char* group_file;
        Severity severity;
        const char* saw;
    };
    using Kind = AclEntry::Kind;
    const Severity ok = Severity::kOk;
    const Severity problem = Severity::kProblem;
    // clang-format off
    const std::vector<Case> cases{
        {"group in this login", 0660, 0, 20, {}, {}, {20}, "dialout:x:20:pat\n", ok, "through group dialout"},
        {"owner", 0600, 1001, 20, {}, {}, {}, "", ok, "as its owner"},
        {"others", 0666, 0, 20, {}, {}, {}, "", ok, "as anyone may"},
        {"named user", 0660, 0, 20, {{Kind::kUser, 1001, 6}}, 6u, {}, "", ok, "through an ACL entry for pat"},
        {"named user cut by the mask", 0660, 0, 20, {{Kind::kUser, 1001, 6}}, 4u, {}, "", problem, "may not both read and write"},
        {"named group", 0600, 0, 0, {{Kind::kGroup, 46, 6}}, 6u, {46}, "", ok, "through group 46"},
        {"group without write", 0640, 0, 20, {}, {}, {20}, "dialout:x:20:pat\n", problem, "may not both read and write"},
        {"group only in the database", 0660, 0, 20, {}, {}, {}, "dialout:x:20:pat\n", problem, "in the group database but not in this login"},
        {"primary group only in the database", 0660, 0, 1001, {}, {}, {}, "pat:x:1001:\n", problem, "in the group database but not in this login"},
        {"not in the group", 0660, 0, 20, {}, {}, {}, "dialout:x:20:\n", problem, "pat is not in group dialout"},
        {"group root", 0660, 0, 0, {}, {}, {}, "root:x:0:\n", problem, "only root may use it"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // "named user cut by the mask" grants 6 but the mask is 4, and 6 & 4 = 4 leaves only read,
        // so read and write are not both allowed.
        SCOPED_TRACE(c.name);
        FakeMachine m;
        m.Write("etc/group", c.group_file);
        // AddUart creates the node, but the inspect hook below replaces what the doctor learns
        // about it with this case's NodeInfo, ACL included.
        m.AddUart("ttyS0", "4:64", c.mode, c.uid, c.gid);
        NodeInfo node;
        // S_IFCHR makes the node a character device, as a real tty is.
        node.mode = S_IFCHR | c.mode;
        node.uid = c.uid;
        node.gid = c.gid;
        node.acl = c.acl;
        node.acl_mask = c.mask;
        DoctorInputs inputs = m.Inputs();
        inputs.user.login_gids = c.login_gids;
        const std::string tty = m.Dev("ttyS0").string();
        // inspect answers only for this tty and gives nullopt for every other path, so the verdict
        // comes from this node, the group file and the login gids.
        inputs.inspect = [node, tty](const std::string& path) -> std::optional<NodeInfo> {
            if (path == tty) {
                return node;
            }
            return std::nullopt;
        };
        const DoctorReport report = RunDoctor(inputs);
        const Finding* f = Find(report, "access", tty);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->severity, c.severity) << f->saw;
        EXPECT_NE(f->saw.find(c.saw), std::string::npos) << f->saw;
    }
}

TEST(VirtualPortDirectory, TrustedOnlyWhenTheUsersOwnAndClosedToOthers) {
    struct Case {
        const char* name;
        std::optional<NodeInfo> dir;
        Severity severity;
        const char* saw;
        const char* fix;
    };
    const auto node = [](unsigned mode, unsigned uid) {
        NodeInfo n;
        n.mode = mode;
        n.uid = uid;
        return std::optional<NodeInfo>(n);
    };
    const std::vector<Case> cases{
        {"fine", node(S_IFDIR | 0755, 1001), Severity::kOk, "its links are listed", ""},
        {"missing", std::nullopt, Severity::kOk, "does not exist yet", ""},
        {"others may write", node(S_IFDIR | 0777, 1001), Severity::kProblem,
         "others may write to it", "chmod o-w "},
        {"someone else's", node(S_IFDIR | 0755, 0), Severity::kProblem, "not pat's own",
         "sudo chown pat "},
        {"a file", node(S_IFREG | 0644, 1001), Severity::kProblem, "not a directory", "rm "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMachine m;
        DoctorInputs inputs = m.Inputs();
        const std::string dir = m.VirtualDir().string();
        // The parent is reported as a 0700 directory owned by uid 1001, the uid the "owner" access
        // case treats as pat's, so only the virtual directory's own node varies between cases.
        const std::string parent = m.VirtualDir().parent_path().string();
        const std::optional<NodeInfo> dir_node = c.dir;
        inputs.inspect = [=](const std::string& path) -> std::optional<NodeInfo> {
            if (path == parent) {
                NodeInfo n;
                n.mode = S_IFDIR | 0700;
                n.uid = 1001;
                return n;
            }
            // Any other path reads as absent; in the "missing" case the directory itself is
            // nullopt, and that counts as OK.
            return path == dir ? dir_node : std::nullopt;
        };
        const DoctorReport report = RunDoctor(inputs);
        const Finding* f = Find(report, "virtual-ports", "");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->severity, c.severity) << f->saw;
        EXPECT_NE(f->saw.find(c.saw), std::string::npos) << f->saw;
        // The OK cases give an empty fix, which always matches because find of an empty string
        // returns 0.
        EXPECT_NE(f->fix.find(c.fix), std::string::npos) << f->fix;
    }
}

}  // namespace
}  // namespace tovra::doctor
