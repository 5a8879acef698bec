/*
 * Checks the symlink a simulated module places at the path given to Start: it leads to the
 * module's pseudo-terminal, parent directories are created, and Stop removes it only while it
 * still leads there. It also checks that files and links to ports in use are refused, that stale
 * links are replaced, and that a link left by an ended simulator is hidden from port listing and
 * opening. Each test gets its own temporary directory, and TearDown stops the fixture's module
 * before removing that directory.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "protocol/frame.h"
#include "protocol/units.h"
#include "serial/port_list_posix.h"
#include "serial/port_path_posix.h"
#include "sim/simulated_module.h"
#include "slave_port.h"

namespace tovra::sim::test {
namespace {

namespace fs = std::filesystem;

// A private directory for the links of one test.
class LinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so it needs the string's writable buffer.
        std::string pattern = (fs::temp_directory_path() / "tovra-sim-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // The module is stopped first, so its link is gone before the directory is removed.
        module_.Stop();
        std::error_code ec;
        // The error_code overload keeps a failed clean-up from throwing in TearDown.
        fs::remove_all(dir_, ec);
    }

    static std::string Target(const fs::path& link) {
        std::error_code ec;
        // On failure this yields an empty string, which matches no port path.
        return fs::read_symlink(link, ec).string();
    }
    static bool Exists(const fs::path& p) {
        std::error_code ec;
        // symlink_status does not follow the link, so a link whose target is gone still counts as
        // present.
        return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
    }

    fs::path dir_;
    SimulatedModule module_{InitialWindowSettings()};
};

TEST_F(LinkTest, LinkLeadsToThePortAndGoesAwayOnStop) {
    // Neither "ports" nor "nested" exists yet, so Start must create the parent directories.
    const fs::path link = dir_ / "ports" / "nested" / "sim0";
    ASSERT_TRUE(module_.Start(link.string())) << module_.LastError();
    EXPECT_EQ(module_.LinkPath(), link.string());
    EXPECT_EQ(Target(link), module_.PortPath());

    SlavePort port(link.string());
    ASSERT_TRUE(port.IsOpen());
    const auto request = BuildReadAllFrame();
    ASSERT_TRUE(port.Write(Bytes(request.begin(), request.end())));
    EXPECT_TRUE(port.ReadReply().outcome);

    module_.Stop();
    EXPECT_FALSE(Exists(link));
}

// One link's target does not exist and the other is a regular file; both kinds of old link must be
// replaced.
TEST_F(LinkTest, OldSymlinksOfTheNameAreReplaced) {
    std::ofstream(dir_ / "real").put('x');
    for (const fs::path& target : {dir_ / "gone", dir_ / "real"}) {
        SCOPED_TRACE(target);
        const fs::path link = dir_ / "sim0";
        fs::create_symlink(target, link);
        ASSERT_TRUE(module_.Start(link.string())) << module_.LastError();
        EXPECT_EQ(Target(link), module_.PortPath());
        module_.Stop();
        EXPECT_FALSE(Exists(link));
    }
}

TEST_F(LinkTest, ALinkToAPortInUseIsNeverTakenOver) {
    SimulatedModule other{InitialWindowSettings()};
    const fs::path link = dir_ / "sim0";
    ASSERT_TRUE(other.Start(link.string())) << other.LastError();
    // The second module must fail because the link leads to a port another running module holds.
    EXPECT_FALSE(module_.Start(link.string()));
    EXPECT_NE(module_.LastError().find("a port in use"), std::string::npos) << module_.LastError();
    EXPECT_EQ(Target(link), other.PortPath());
    other.Stop();
}

TEST_F(LinkTest, NeverOverwritesAFile) {
    const fs::path link = dir_ / "sim0";
    // A regular file with content sits at the link path; Start must fail and leave the file's text
    // intact.
    std::ofstream(link) << "keep me";
    EXPECT_FALSE(module_.Start(link.string()));
    EXPECT_FALSE(module_.LastError().empty());
    std::string content;
    std::getline(std::ifstream(link), content);
    EXPECT_EQ(content, "keep me");
}

TEST_F(LinkTest, StopLeavesALinkThatNowPointsElsewhere) {
    const fs::path link = dir_ / "sim0";
    ASSERT_TRUE(module_.Start(link.string()));
    // The link is replaced by one to another target, so Stop must tell that the link is no longer
    // its own and keep it.
    fs::remove(link);
    fs::create_symlink(dir_ / "other", link);
    module_.Stop();
    EXPECT_EQ(Target(link), (dir_ / "other").string());
}

TEST_F(LinkTest, LostPortTakesItsLinkAndRestartBringsItBack) {
    Faults f;
    // With this fault the module drops its port after the first request; the link must disappear
    // with the port.
    f.lose_after = 0;
    module_.SetFaults(f);
    const fs::path link = dir_ / "sim0";
    ASSERT_TRUE(module_.Start(link.string()));
    {
        SlavePort port(link.string());
        const auto request = BuildReadAllFrame();
        ASSERT_TRUE(port.Write(Bytes(request.begin(), request.end())));
        ASSERT_TRUE(port.WaitHangup());
    }
    EXPECT_FALSE(Exists(link));

    module_.SetFaults({});
    ASSERT_TRUE(module_.Restart()) << module_.LastError();
    EXPECT_EQ(Target(link), module_.PortPath());
    SlavePort port(link.string());
    const auto request = BuildVersionReadFrame();
    ASSERT_TRUE(port.Write(Bytes(request.begin(), request.end())));
    EXPECT_TRUE(port.ReadReply().outcome);
}

// A simulator killed with -9 leaves its link, and the pseudo-terminal it led to is given to
// another module: the link is not that module, so it is neither listed nor opened, and a
// new simulator of the name takes it over.
TEST_F(LinkTest, ALinkLeftByAnEndedSimulatorIsNeitherListedNorOpened) {
    const fs::path ports = dir_ / "ports";
    SimulatedModule other{InitialWindowSettings()};
    ASSERT_TRUE(other.Start((ports / "a1").string())) << other.LastError();
    // The child exits at once and is reaped, which gives a process id known to have ended.
    const pid_t ended = ::fork();
    if (ended == 0) {
        ::_exit(0);
    }
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    const fs::path stale = ports / "b5";
    fs::create_symlink(other.PortPath(), stale);
    // This owner record names the ended process and the live module's port, as a killed
    // simulator's record would.
    std::ofstream(LinkOwnerPath(stale.string())) << ended << " 1\n" << other.PortPath() << "\n";

    auto listed = [&] {
        std::vector<std::string> names;
        for (const PortInfo& p : ListSerialVirtualPorts(ports.string())) {
            names.push_back(fs::path(p.name).filename().string());
        }
        return names;
    };
    // "b5" leads to a working port but is not listed, because its owner has ended.
    EXPECT_EQ(listed(), std::vector<std::string>{"a1"});
    const auto refused = CheckSerialPortPath(stale.string());
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->kind, SerialErrorKind::NotFound);
    EXPECT_NE(refused->message.find("simulated module that has ended"), std::string::npos)
        << refused->message;

    // A new module may take the stale name, and "b5" is then listed again.
    ASSERT_TRUE(module_.Start(stale.string())) << module_.LastError();
    EXPECT_EQ(Target(stale), module_.PortPath());
    EXPECT_EQ(listed(), (std::vector<std::string>{"a1", "b5"}));
    module_.Stop();
    other.Stop();
    EXPECT_FALSE(Exists(stale));
    // Stop removes the owner record along with the link.
    EXPECT_FALSE(Exists(LinkOwnerPath(stale.string())));
}

}  // namespace
}  // namespace tovra::sim::test
