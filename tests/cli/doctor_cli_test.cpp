// tovra-rf doctor on this machine, as the tool runs it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/cli/cli_runner.h"

namespace tovra::cli {
namespace {

TEST(Doctor, ExitCodeSaysWhetherThisMachineHasProblems) {
    const CliResult text = RunTool({"doctor"});
    const CliResult json = RunTool({"doctor", "--json"});
    ASSERT_TRUE(text.code == 0 || text.code == 1) << text.err;
    EXPECT_EQ(json.code, text.code);
    const nlohmann::json report = nlohmann::json::parse(json.out);
    EXPECT_EQ(report["problems"].get<int>() > 0, json.code == 1) << json.out;
    EXPECT_FALSE(report["user"]["name"].get<std::string>().empty());
    const std::string last_line = text.out.substr(text.out.rfind('\n', text.out.size() - 2) + 1);
    EXPECT_EQ(last_line == "No problems found.\n", text.code == 0) << text.out;
}

TEST(Doctor, ANamedPortThatIsNotThereIsAProblemAndBadOptionsAreUsage) {
    const CliResult missing = RunTool({"doctor", "--port", "/dev/ttyUSB-none"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.out.find("There is no port /dev/ttyUSB-none"), std::string::npos)
        << missing.out;
    EXPECT_EQ(RunTool({"doctor", "--fix"}).code, 2);
}

}  // namespace
}  // namespace tovra::cli
