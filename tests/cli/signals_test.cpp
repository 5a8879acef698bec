// The tool as a child process ended by a signal in the middle of a run: every wait ends,
// every port is closed and left as it was found, and what was done is printed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "protocol/frame.h"
#include "sim_module.h"
#include "support/silent_server.h"
#include "tool_process.h"

namespace tovra::cli {
namespace {

using namespace std::chrono_literals;

// The line as another program finds it on the module's port.
struct PortState {
    bool opened = false;
    bool exclusive = true;
    bool lockable = false;
    termios line{};
};

PortState Inspect(const std::string& path) {
    PortState state;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return state;
    }
    state.opened = true;
    int exclusive = 1;
    state.exclusive = ::ioctl(fd, TIOCGEXCL, &exclusive) != 0 || exclusive != 0;
    state.lockable = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::tcgetattr(fd, &state.line);
    ::close(fd);
    return state;
}

bool SameLine(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && ::cfgetospeed(&a) == ::cfgetospeed(&b);
}

// Whether the line of text that starts with `start` ends with `end`.
bool LineEndsWith(const std::string& text, const std::string& start, const std::string& end) {
    const std::size_t at = text.find(start + " ");
    if (at == std::string::npos) {
        return false;
    }
    const std::string line = text.substr(at, text.find('\n', at) - at);
    return line.size() >= end.size() &&
           line.compare(line.size() - end.size(), end.size(), end) == 0;
}

class SignalledRead : public ::testing::TestWithParam<int> {};

TEST_P(SignalledRead, EndsAtOnceWithItsExitCodeAndReleasesThePort) {
    SimModule module(InitialWindowSettings(), {.no_reply = true});
    ASSERT_TRUE(module.Started());
    const PortState before = Inspect(module.Port());
    ASSERT_TRUE(before.opened);

    ToolProcess tool({"read", "--port", module.Port(), "--baud", "19200", "--timeout", "60"});
    ASSERT_TRUE(tool.Spawned());
    ASSERT_TRUE(module->WaitForReceived(kSettingsFrameSize, 10s)) << tool.Errors();
    EXPECT_EQ(tool.Stop(GetParam()), 128 + GetParam());
    EXPECT_NE(tool.Errors().find("interrupted"), std::string::npos) << tool.Errors();

    const PortState after = Inspect(module.Port());
    ASSERT_TRUE(after.opened);
    EXPECT_FALSE(after.exclusive) << "TIOCEXCL outlived the run";
    EXPECT_TRUE(after.lockable);
    EXPECT_TRUE(SameLine(after.line, before.line)) << "the line settings were not restored";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalledRead, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) {
                             return std::string(info.param == SIGINT    ? "SIGINT"
                                                : info.param == SIGTERM ? "SIGTERM"
                                                                        : "SIGHUP");
                         });

#ifdef TOVRA_HAVE_POSTGRESQL
// A ledger database that takes the connection and never answers, with an address that
// waits for ever: the signal ends the write at once, with its exit code, and nothing is
// written.
class SignalledLedgerWait : public ::testing::TestWithParam<int> {};

TEST_P(SignalledLedgerWait, EndsAtOnceWithItsExitCode) {
    const tovra::testing::SilentServer server;
    ASSERT_TRUE(server.Listening());
    SimModule module(SettingsOtherThanInitial());
    ASSERT_TRUE(module.Started());
    ToolProcess tool({"write", "--port", module.Port(), "--power", "5", "--ledger",
                      server.Uri("connect_timeout=0")});
    ASSERT_TRUE(tool.Spawned());
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(tool.Stop(GetParam()), 128 + GetParam()) << tool.Errors();
    EXPECT_NE(tool.Errors().find("stopped while connecting"), std::string::npos) << tool.Errors();
    EXPECT_EQ(module->ReceivedCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalledLedgerWait, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) {
                             return std::string(info.param == SIGINT    ? "SIGINT"
                                                : info.param == SIGTERM ? "SIGTERM"
                                                                        : "SIGHUP");
                         });
#endif

// Two modules: one answers and is written, the other never answers. Interrupted then, the
// batch still reports both.
class SignalledBatch : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(answering_.Started());
        ASSERT_TRUE(silent_.Started());
    }

    // Starts the batch and waits until the answering module is written and verified (the
    // batch's progress line says so) and the silent one has its Read All.
    void RunUntilHalfDone(ToolProcess& tool) {
        ASSERT_TRUE(tool.Spawned());
        const std::string done = answering_.Port() + ": written and verified";
        ASSERT_TRUE(WaitUntil([&] {
            return (tool.Output() + tool.Errors()).find(done) != std::string::npos;
        })) << tool.Errors();
        ASSERT_TRUE(silent_->WaitForReceived(kSettingsFrameSize, 10s)) << tool.Errors();
    }

    std::vector<std::string> Args(bool json) const {
        std::vector<std::string> args{"write",  "--port",       answering_.Port(),
                                      "--port", silent_.Port(), "--power",
                                      "5",      "--timeout",    "60"};
        if (json) {
            args.push_back("--json");
        }
        return args;
    }

    SimModule answering_;
    SimModule silent_{InitialWindowSettings(), {.no_reply = true}};
};

TEST_F(SignalledBatch, JsonStillListsEveryPortWithItsState) {
    ToolProcess tool(Args(true));
    RunUntilHalfDone(tool);
    EXPECT_EQ(tool.Stop(SIGTERM), 128 + SIGTERM);
    const nlohmann::json j = nlohmann::json::parse(tool.Output());
    ASSERT_EQ(j.size(), 2u) << tool.Output();
    EXPECT_EQ(j[0]["state"], "verified");
    EXPECT_EQ(j[0]["write_sent"], true);
    EXPECT_EQ(j[1]["state"], "interrupted");
    EXPECT_EQ(j[1]["write_sent"], false);
    EXPECT_EQ(j[1]["error"], "interrupted before writing; nothing was written");
    EXPECT_EQ(answering_->Settings().Power, 5);
}

TEST_F(SignalledBatch, SummaryStillPrints) {
    ToolProcess tool(Args(false));
    RunUntilHalfDone(tool);
    EXPECT_EQ(tool.Stop(SIGINT), 128 + SIGINT);
    const std::string out = tool.Output();
    EXPECT_NE(out.find("PORT"), std::string::npos) << out;
    EXPECT_TRUE(LineEndsWith(out, answering_.Port(), " ok")) << out;
    EXPECT_TRUE(
        LineEndsWith(out, silent_.Port(), " interrupted before writing; nothing was written"))
        << out;
}

}  // namespace
}  // namespace tovra::cli
