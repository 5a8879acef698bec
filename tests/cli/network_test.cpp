// Modules on another host: simulated modules behind ser2net, reached through its telnet
// RFC 2217 port and its raw TCP port, and mixed with a local port in one batch; servers
// that hang up, and signals while the tool waits for a server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "sim_module.h"
#include "support/scripted_server.h"
#include "support/ser2net_process.h"
#include "tool_process.h"

namespace tovra::cli {
namespace {

using namespace std::chrono_literals;
using testing::Ser2NetProcess;
using Accepter = Ser2NetProcess::Accepter;

ModuleSettings At(std::uint8_t baud_code, std::uint8_t parity) {
    ModuleSettings s = InitialWindowSettings();
    s.McuBaudCode = baud_code;
    s.McuParity = parity;
    return s;
}

class OverSer2Net : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!Ser2NetProcess::Available()) {
            GTEST_SKIP() << "ser2net is not installed";
        }
    }

    // A module behind its own server, reached by the given accepter.
    struct Remote {
        explicit Remote(Accepter accepter, const ModuleSettings& s = InitialWindowSettings(),
                        const sim::Faults& f = {.match_line = true})
            : module(s, f), server({{module.Port(), accepter}}) {
            ok = module.Started() && server.Start();
        }
        std::string Url() const { return server.Url(0); }
        SimModule module;
        Ser2NetProcess server;
        bool ok = false;
    };
};

TEST_F(OverSer2Net, ReadWriteAndVersionThroughRfc2217) {
    Remote r(Accepter::Rfc2217);
    ASSERT_TRUE(r.ok);
    const CliResult read = RunTool({"read", "--port", r.Url(), "--json"});
    ASSERT_EQ(read.code, kExitOk) << read.err;
    EXPECT_EQ(nlohmann::json::parse(read.out)["power"], 7);

    const CliResult write =
        RunTool({"write", "--port", r.Url(), "--power", "5", "--node-id", "65535"});
    ASSERT_EQ(write.code, kExitOk) << write.err;
    EXPECT_EQ(r.module->Settings().Power, 5);
    EXPECT_EQ(r.module->Settings().CustID_L, 0xFF) << "0xFF must cross the telnet link intact";

    const CliResult version = RunTool({"version", "--port", r.Url(), "--set", "v1.8"});
    ASSERT_EQ(version.code, kExitOk) << version.err;
    EXPECT_EQ(r.module->Settings().VersionCode, 1);
}

// The server applies the speed asked for to the module's line, so a module that answers
// only at its own speed is found by trying.
TEST_F(OverSer2Net, DetectSetsTheServersLine) {
    Remote r(Accepter::Rfc2217, At(5, 0));  // 19200, none
    ASSERT_TRUE(r.ok);
    const CliResult detect = RunTool({"detect", "--port", r.Url(), "--json"});
    ASSERT_EQ(detect.code, kExitOk) << detect.err;
    const nlohmann::json j = nlohmann::json::parse(detect.out);
    EXPECT_EQ(j["baud"], 19200);
    EXPECT_EQ(j["parity"], "none");
}

TEST_F(OverSer2Net, RawTcpReadsAndWritesAtTheServersLine) {
    Remote r(Accepter::RawTcp, InitialWindowSettings(), {});
    ASSERT_TRUE(r.ok);
    const CliResult read = RunTool({"read", "--port", r.Url(), "--baud", "19200"});
    ASSERT_EQ(read.code, kExitOk) << read.err;
    EXPECT_NE(read.err.find("--baud and --parity are not applied"), std::string::npos) << read.err;
    const CliResult write = RunTool({"write", "--port", r.Url(), "--net-id", "9"});
    ASSERT_EQ(write.code, kExitOk) << write.err;
    EXPECT_EQ(r.module->Settings().NetID, 9);
}

TEST_F(OverSer2Net, RawTcpRefusesWhatItsLineCannotFollow) {
    Remote r(Accepter::RawTcp, InitialWindowSettings(), {});
    ASSERT_TRUE(r.ok);
    const CliResult detect = RunTool({"detect", "--port", r.Url()});
    EXPECT_EQ(detect.code, kExitUsage);
    EXPECT_NE(detect.err.find("raw TCP port"), std::string::npos) << detect.err;
    EXPECT_EQ(r.module->ReceivedCount(), 0u);

    const CliResult refused = RunTool({"write", "--port", r.Url(), "--module-baud", "19200"});
    EXPECT_EQ(refused.code, kExitUsage);
    EXPECT_NE(refused.err.find("give --force"), std::string::npos) << refused.err;
    EXPECT_EQ(r.module->Settings().McuBaudCode, 4);

    const CliResult forced =
        RunTool({"write", "--port", r.Url(), "--module-baud", "19200", "--force"});
    EXPECT_EQ(forced.code, kExitOk) << forced.err;
    EXPECT_NE(forced.out.find("Written (not verified: the server's line cannot follow"),
              std::string::npos)
        << forced.out;
    EXPECT_EQ(r.module->Settings().McuBaudCode, 5);
}

// The same write to a server in front of which the module's answer is lost: sent, and
// nothing says it arrived. A failure, --force or not, and "no reply" in the ledger.
TEST_F(OverSer2Net, RawTcpWithoutAnAnswerIsNoSuccessEvenForced) {
    Remote r(Accepter::RawTcp, InitialWindowSettings(), {.no_write_reply = true});
    ASSERT_TRUE(r.ok);
    const std::string ledger = UniqueTempPath("ledger.jsonl");
    const CliResult forced = RunTool({"write", "--port", r.Url(), "--module-baud", "19200",
                                      "--force", "--timeout", "0.5", "--ledger", ledger});
    EXPECT_EQ(forced.code, kExitDevice) << forced.out;
    EXPECT_NE(forced.err.find("writing: no reply within 0.5 s"), std::string::npos) << forced.err;
    EXPECT_EQ(forced.out.find("Written"), std::string::npos) << forced.out;
    const auto records = LedgerLines(ledger);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back()["result"], "no reply");
    std::remove(ledger.c_str());
}

TEST_F(OverSer2Net, ABatchMixesRemoteAndLocalPorts) {
    SimModule a;
    SimModule b;
    SimModule local;
    ASSERT_TRUE(a.Started() && b.Started() && local.Started());
    Ser2NetProcess server({{a.Port(), Accepter::Rfc2217}, {b.Port(), Accepter::RawTcp}});
    ASSERT_TRUE(server.Start());
    const CliResult r =
        RunTool({"write", "--port", server.Url(0), "--port", server.Url(1), "--port", local.Port(),
                 "--node-id", "10", "--node-id-step", "5", "--json"});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j.size(), 3u);
    for (const auto& port : j) {
        EXPECT_EQ(port["state"], "verified") << port.dump();
    }
    EXPECT_EQ(a->Settings().CustID_L, 10);
    EXPECT_EQ(b->Settings().CustID_L, 15);
    EXPECT_EQ(local->Settings().CustID_L, 20);
}

TEST_F(OverSer2Net, ServersThatCannotBeReachedAreClearErrors) {
    Ser2NetProcess none({});  // nothing started: its port is free
    const struct {
        std::string port;
        std::string says;
    } cases[] = {
        {"rfc2217://127.0.0.1:1", "connection refused"},
        {"socket://no-such-host.invalid:7001", "Unknown host no-such-host.invalid"},
        {"rfc2217://host", "the TCP port is missing"},
    };
    for (const auto& c : cases) {
        const CliResult r = RunTool({"read", "--port", c.port, "--timeout", "2"});
        EXPECT_EQ(r.code, kExitDevice) << c.port;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.port << ": " << r.err;
    }
}

TEST_F(OverSer2Net, AServerStoppedInTheMiddleOfAReplyIsALostPort) {
    // The reply takes over two seconds, a byte at a time; the server goes away meanwhile.
    Remote r(Accepter::Rfc2217, InitialWindowSettings(), {.split_gap_ms = 100});
    ASSERT_TRUE(r.ok);
    std::thread stopper([&] {
        if (r.module->WaitForRequests(1, 10s)) {
            std::this_thread::sleep_for(500ms);
        }
        r.server.Stop();
    });
    const CliResult read = RunTool({"read", "--port", r.Url(), "--timeout", "10"});
    stopper.join();
    EXPECT_EQ(read.code, kExitDevice);
    EXPECT_NE(read.err.find("the port was lost"), std::string::npos) << read.err;
}

// ser2net gives a device to one client at a time; a client of another of its ports on the
// same device is told so and hung up on. The tool says what that means, and tries again
// within its time, so a device freed meanwhile is reached.
TEST_F(OverSer2Net, APortInUseByAnotherClientIsSaidAndTriedAgain) {
    SimModule module;
    ASSERT_TRUE(module.Started());
    Ser2NetProcess server({{module.Port(), Accepter::RawTcp}, {module.Port(), Accepter::Rfc2217}});
    ASSERT_TRUE(server.Start());
    const auto hold = [&] {
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const std::string url = server.Url(0);
        a.sin_port = htons(static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1))));
        EXPECT_EQ(::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        std::this_thread::sleep_for(200ms);  // ser2net opens the device for this client
        return c;
    };

    int other = hold();
    const CliResult busy = RunTool({"read", "--port", server.Url(1), "--timeout", "0.5"});
    EXPECT_EQ(busy.code, kExitDevice);
    EXPECT_NE(busy.err.find("the server closed the connection: its serial port may be in use "
                            "by another client (it said \"Port's device already in use\""),
              std::string::npos)
        << busy.err;

    std::thread release([&] {
        std::this_thread::sleep_for(500ms);
        ::close(other);
    });
    const CliResult read = RunTool({"read", "--port", server.Url(1), "--timeout", "10"});
    release.join();
    EXPECT_EQ(read.code, kExitOk) << read.err;
}

// Scripted servers in this process: what ser2net does while its device is held (hang up,
// sometimes after a few words), and servers that never answer.
TEST(NetworkServer, HangingUpAtOnceIsSaidForBothKinds) {
    testing::ScriptedServer server;
    server.hang_ups = 1000;
    server.Serve();
    for (const std::string& url : {server.RawUrl(), server.Url()}) {
        const CliResult r = RunTool({"read", "--port", url, "--timeout", "0.3"});
        EXPECT_EQ(r.code, kExitDevice) << url;
        EXPECT_NE(r.err.find("cannot open " + url +
                             ": the server closed the connection: its serial port may be in use "
                             "by another client ("),
                  std::string::npos)
            << r.err;
    }
}

// A signal ends the wait for a connection and for a server's negotiation at once, with the
// signal's exit code and the usual words; a run whose --timeout is not over yet proves it.
TEST(NetworkServer, ASignalEndsTheWaitForAServer) {
    testing::UnansweredListener unanswered;
    testing::ScriptedServer silent;
    testing::ScriptedServer also_silent;
    for (testing::ScriptedServer* server : {&silent, &also_silent}) {
        server->manner = testing::ScriptedServer::Manner::Silent;
        server->Serve();
    }
    const struct {
        const char* what;
        int sig;
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {"connect", SIGTERM, {"read", "--port", unanswered.Url("socket")}, "interrupted"},
        {"negotiation", SIGINT, {"read", "--port", silent.Url()}, "interrupted"},
        {"negotiation in a batch",
         SIGHUP,
         {"write", "--port", silent.Url(), "--port", also_silent.Url(), "--power", "5"},
         "interrupted before writing; nothing was written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--timeout", "60"});
        ToolProcess tool(args);
        ASSERT_TRUE(tool.Spawned());
        std::this_thread::sleep_for(300ms);  // the tool is waiting by now
        EXPECT_EQ(tool.Stop(c.sig), 128 + c.sig) << tool.Errors();
        EXPECT_NE((tool.Output() + tool.Errors()).find(c.says), std::string::npos) << tool.Errors();
    }
}

}  // namespace
}  // namespace tovra::cli
