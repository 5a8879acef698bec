// Progress and hints on long work: a line kept current on a terminal, nothing extra for a
// script (output not a terminal, or --json), and what to try after silence.

#include <gtest/gtest.h>

#include "tests/cli/cli_runner.h"
#include "tests/cli/sim_module.h"

namespace tovra::cli {
namespace {

const Terminal kTerminal{true, true, 100};
const std::string kErase = "\r\x1b[K";

TEST(Progress, DetectShowsTheSettingItTriesOnATerminalOnly) {
    ModuleSettings s = InitialWindowSettings();
    s.McuBaudCode = 5;  // 19200: the fifth try
    SimModule module(s, {.match_line = true});
    ASSERT_TRUE(module.Started());
    const std::vector<std::string> args{"detect", "--port", module.Port(), "--timeout", "0.3"};

    const CliResult shown = RunToolOn(kTerminal, args);
    ASSERT_EQ(shown.code, kExitOk) << shown.err;
    EXPECT_NE(shown.err.find("detect: trying 9600 baud, parity none (1 of 24)" + kErase +
                             "detect: trying 1200 baud, parity none (2 of 24)"),
              std::string::npos)
        << shown.err;
    // The line is gone before the answer.
    EXPECT_EQ(shown.err.substr(shown.err.size() - kErase.size()), kErase);
    EXPECT_EQ(shown.out.rfind("The module on ", 0), 0u) << shown.out;

    auto json_args = args;
    json_args.push_back("--json");
    for (const CliResult& quiet : {RunTool(args), RunToolOn(kTerminal, json_args)}) {
        EXPECT_EQ(quiet.code, kExitOk);
        EXPECT_EQ(quiet.err, "");
    }
}

TEST(Progress, ABatchKeepsOneLineOnATerminalAndALinePerStepElsewhere) {
    SimModule a;
    SimModule b;
    ASSERT_TRUE(a.Started() && b.Started());
    const std::vector<std::string> args{"write",  "--port",   a.Port(), "--port",
                                        b.Port(), "--net-id", "7",      "--no-ledger"};

    const CliResult live = RunToolOn(kTerminal, args);
    ASSERT_EQ(live.code, kExitOk) << live.err;
    EXPECT_NE(live.err.find("write, 2 ports: 0 ok"), std::string::npos) << live.err;
    EXPECT_NE(live.err.find("write, 2 ports: 2 ok" + kErase), std::string::npos) << live.err;
    EXPECT_EQ(live.out.find(": reading"), std::string::npos) << live.out;
    EXPECT_EQ(live.out.rfind("PORT ", 0), 0u) << live.out;

    const CliResult lines = RunTool(args);
    ASSERT_EQ(lines.code, kExitOk) << lines.err;
    EXPECT_NE(lines.out.find(a.Port() + ": written and verified\n"), std::string::npos);
    EXPECT_EQ(lines.err, "");
}

// Every command that reads a module says what to try when it stays silent, not only `read`.
TEST(Hints, NoReplyNamesTheLikelyCausesAndDetect) {
    SimModule module(InitialWindowSettings(), {.no_reply = true});
    SimModule other(InitialWindowSettings(), {.no_reply = true});
    ASSERT_TRUE(module.Started() && other.Started());
    const std::string port = module.Port();
    const struct {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"read", "--port", port}, kExitDevice},
        {{"version", "--port", port}, kExitDevice},
        {{"airtime", "--port", port}, kExitDevice},
        {{"diff", port, port}, 2},
        {{"pair", port, port}, 2},
        {{"link-test", "--port", port, "--port", other.Port()}, kExitDevice},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--timeout", "0.2"});
        const CliResult r = RunTool(args);
        EXPECT_EQ(r.code, c.code) << args.front() << ": " << r.err;
        EXPECT_NE(r.err.find("no reply within 0.2 s\n"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("speed or parity is not the module's: 'tovra-rf detect --port " +
                             port + "'"),
                  std::string::npos)
            << args.front() << ": " << r.err;
        EXPECT_NE(r.err.find("wiring"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace tovra::cli
