// The doctor's readers: ACLs, udev rules as udev takes them, and the package's own rule.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "doctor/node_info.h"
#include "doctor/udev.h"
#include "doctor/usb_bridges.h"
#include "tests/doctor/fake_machine.h"

namespace tovra::doctor {
namespace {

using test::FakeMachine;
namespace fs = std::filesystem;

// Builds one 8-byte ACL xattr entry: tag and perm as 16-bit little-endian values, then id as a
// 32-bit little-endian value, byte by byte, so the test does not depend on the host's byte order.
std::string Entry(unsigned tag, unsigned perm, unsigned id) {
    std::string e;
    for (unsigned v : {tag & 0xFF, tag >> 8, perm & 0xFF, perm >> 8}) {
        e += static_cast<char>(v);
    }
    for (int i = 0; i < 4; ++i) {
        e += static_cast<char>((id >> (8 * i)) & 0xFF);
    }
    return e;
}

// The header is a 32-bit little-endian version field; the second case below changes only that
// field to 1.
TEST(PosixAcl, ReadsNamedEntriesAndTheMask) {
    const std::string header("\x02\x00\x00\x00", 4);
    // What logind leaves on a tagged device: owner, user 1001 rw, group, mask, other.
    const std::string value = header + Entry(0x01, 6, 0xFFFFFFFF) + Entry(0x02, 6, 1001) +
                              Entry(0x04, 6, 0xFFFFFFFF) + Entry(0x08, 4, 46) +
                              Entry(0x10, 6, 0xFFFFFFFF) + Entry(0x20, 0, 0xFFFFFFFF);
    NodeInfo node;
    ParsePosixAcl(value, node);
    // Only the named user and named group entries land in acl; the owner, group and other entries
    // are dropped, and the mask entry's perm goes to acl_mask instead.
    ASSERT_EQ(node.acl.size(), 2u);
    EXPECT_EQ(node.acl[0].kind, AclEntry::Kind::kUser);
    EXPECT_EQ(node.acl[0].id, 1001u);
    EXPECT_EQ(node.acl[0].perm, 6u);
    EXPECT_EQ(node.acl[1].kind, AclEntry::Kind::kGroup);
    EXPECT_EQ(node.acl[1].id, 46u);
    EXPECT_EQ(node.acl_mask, 6u);

    NodeInfo wrong_version;
    ParsePosixAcl(std::string("\x01\x00\x00\x00", 4) + Entry(0x02, 6, 1001), wrong_version);
    EXPECT_TRUE(wrong_version.acl.empty());
    // Five of an entry's eight bytes: an incomplete entry must leave acl empty rather than yield a
    // partial entry.
    NodeInfo cut_short;
    ParsePosixAcl(header + Entry(0x02, 6, 1001).substr(0, 5), cut_short);
    EXPECT_TRUE(cut_short.acl.empty());
}

TEST(InspectNode, ReadsModeAndOwnerOfARealFile) {
    FakeMachine m;
    m.Write("file", "x");
    ::chmod(m.Path("file").c_str(), 0640);
    const auto node = InspectNode(m.Path("file").string());
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(ModeText(node->mode), "-rw-r-----");
    EXPECT_EQ(node->uid, ::getuid());
    EXPECT_FALSE(InspectNode(m.Path("missing").string()).has_value());
    // A character device gets 'c' as its first letter, so ModeText renders the file type as well
    // as the permission bits.
    EXPECT_EQ(ModeText(S_IFCHR | 0660), "crw-rw----");
}

// The same name in both directories resolves to the first directory's file; a link to /dev/null
// and an empty file both count as masked; README is left out because it lacks the .rules suffix,
// which leaves three files sorted by name.
TEST(UdevRules, TheFirstDirectoryWinsAndDevNullMasks) {
    FakeMachine m;
    m.Write("etc/udev/rules.d/60-local.rules", "# mine\n");
    m.Write("usr/lib/udev/rules.d/60-local.rules", "# the vendor's\n");
    m.Write("usr/lib/udev/rules.d/85-brltty.rules", "ENV{PRODUCT}==\"403/6001/*\"\n");
    fs::create_symlink("/dev/null", m.Path("etc/udev/rules.d/85-brltty.rules"));
    m.Write("usr/lib/udev/rules.d/90-empty.rules", "");
    m.Write("usr/lib/udev/rules.d/README", "not a rules file");
    const std::vector<RuleFile> files = EffectiveRuleFiles(
        {m.Path("etc/udev/rules.d").string(), m.Path("usr/lib/udev/rules.d").string()});
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].name, "60-local.rules");
    EXPECT_EQ(files[0].path, m.Path("etc/udev/rules.d/60-local.rules").string());
    EXPECT_FALSE(files[0].masked);
    EXPECT_EQ(files[1].name, "85-brltty.rules");
    EXPECT_TRUE(files[1].masked);
    EXPECT_TRUE(files[2].masked);  // empty
}

// Expected pairs: the commented-out line is ignored, hex is lowercased (10C4 to 10c4), the short
// vendor in ENV{PRODUCT} is padded to four digits (403 to 0403), and a rule naming only a vendor
// yields no pair.
TEST(UdevRules, FindsUsbIdsInBothSpellings) {
    FakeMachine m;
    m.Write("r.rules",
            "# ATTRS{idVendor}==\"dead\", ATTRS{idProduct}==\"beef\" commented out\n"
            "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"10C4\", ATTRS{idProduct}==\"EA60\", "
            "GOTO=\"x\"\n"
            "ENV{PRODUCT}==\"403/6001/*\", ENV{X}=\"1\"\n"
            "ENV{PRODUCT}==\"1a86/7523/*\", GOTO=\"y\"\n"
            "ATTRS{idVendor}==\"067b\", RUN+=\"only a vendor\"\n");
    const std::set<std::pair<std::string, std::string>> expected{
        {"10c4", "ea60"}, {"0403", "6001"}, {"1a86", "7523"}};
    EXPECT_EQ(UsbIdsInRules(m.Path("r.rules").string()), expected);
}

TEST(UdevRecord, ReadsPropertiesAndTags) {
    FakeMachine m;
    // Q:uaccess is expected among the tags next to G:systemd, while the S: line is not a property;
    // properties are kept as whole KEY=value strings.
    m.UdevRecord("188:0", "S:serial/by-id/usb-x\nE:ID_MM_DEVICE_IGNORE=1\nG:systemd\nQ:uaccess\n");
    const UdevRecord record = ReadUdevRecord(m.Path("run/udev/data").string(), "188:0");
    EXPECT_TRUE(record.found);
    EXPECT_EQ(record.properties.count("ID_MM_DEVICE_IGNORE=1"), 1u);
    EXPECT_EQ(record.tags, (std::set<std::string>{"systemd", "uaccess"}));
    // A device number with no record file gives found == false.
    EXPECT_FALSE(ReadUdevRecord(m.Path("run/udev/data").string(), "188:9").found);
}

// The rule the package installs names exactly the bridges the doctor knows, gives access
// by uaccess, keeps ModemManager away, and never opens a port to everyone.
TEST(PackageUdevRule, CoversTheKnownBridgesAndNothingElse) {
    // Pairs from the doctor's bridge table, compared against the pairs parsed from the installed
    // rule file, so a bridge added to one but not the other fails here.
    std::set<std::pair<std::string, std::string>> known;
    for (const UsbSerialBridge& bridge : kUsbSerialBridges) {
        known.emplace(bridge.vendor_id, bridge.product_id);
    }
    EXPECT_EQ(UsbIdsInRules(TOVRA_UDEV_RULE), known);

    std::ifstream in(TOVRA_UDEV_RULE);
    ASSERT_TRUE(in.good()) << TOVRA_UDEV_RULE;
    std::string line;
    int rules = 0;
    // Each non-empty, non-comment line counts as one rule and must carry the tty match, the
    // uaccess tag and the ModemManager ignore flag; any MODE or GROUP text fails the line.
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        ++rules;
        EXPECT_NE(line.find("SUBSYSTEM==\"tty\""), std::string::npos) << line;
        EXPECT_NE(line.find("TAG+=\"uaccess\""), std::string::npos) << line;
        EXPECT_NE(line.find("ENV{ID_MM_DEVICE_IGNORE}=\"1\""), std::string::npos) << line;
        EXPECT_EQ(line.find("MODE"), std::string::npos) << line;
        EXPECT_EQ(line.find("GROUP"), std::string::npos) << line;
    }
    // One rule line per known bridge.
    EXPECT_EQ(rules, static_cast<int>(kUsbSerialBridges.size()));
}

}  // namespace
}  // namespace tovra::doctor
