// ledger list and ledger show: the ledger's writes as people read them, each write once
// with its stages together, named by the record restore and diff cite.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "sim_module.h"

namespace tovra::cli {
namespace {

// Each test gets its own ledger file at a unique temporary path, which is removed when the fixture
// is destroyed.
class LedgerView : public ::testing::Test {
  protected:
    ~LedgerView() override { std::remove(ledger_.c_str()); }

    // The ledger and --json options are added after the caller's arguments. parse throws if stdout
    // is not JSON, so even a usage failure must print a JSON object, as the "error" check below
    // relies on.
    nlohmann::json Json(std::vector<std::string> args, int expected = kExitOk) {
        args.insert(args.end(), {"--ledger", ledger_, "--json"});
        const CliResult r = RunTool(args);
        EXPECT_EQ(r.code, expected) << r.err;
        return nlohmann::json::parse(r.out);
    }
    // The 0.3-second timeout lets the write to the silent module fail quickly.
    CliResult Write(SimModule& m, const std::vector<std::string>& options) {
        std::vector<std::string> args{"write", "--port",    m.Port(), "--ledger",
                                      ledger_, "--timeout", "0.3"};
        args.insert(args.end(), options.begin(), options.end());
        return RunTool(args);
    }

    const std::string ledger_ = UniqueTempPath("ledger.jsonl");
};

TEST_F(LedgerView, ListGivesOneLinePerWriteNamedAsRestoreNamesIt) {
    SimModule a(SettingsOtherThanInitial());  // power 3
    SimModule b(SettingsOtherThanInitial());
    SimModule silent(SettingsOtherThanInitial(), {.no_reply = true});
    ASSERT_TRUE(a.Started() && b.Started() && silent.Started());
    ASSERT_EQ(Write(a, {"--power", "5"}).code, kExitOk);                      // records 1, 2
    ASSERT_EQ(Write(b, {"--node-id", "300"}).code, kExitOk);                  // 3, 4
    ASSERT_EQ(Write(silent, {"--power", "5"}).code, kExitDevice);             // 5: outcome only
    ASSERT_EQ(Write(a, {"--power", "6", "--node-id", "400"}).code, kExitOk);  // 6, 7

    const nlohmann::json all = Json({"ledger", "list"});
    // Seven records collapse into four writes.
    ASSERT_EQ(all["writes"].size(), 4u) << all;
    struct Row {
        int record;
        std::string port;
        std::string result;
        nlohmann::json changes;
    };
    // The failed write has null changes. Record 6 shows power changing from 5, the value record 1
    // wrote, while node_id starts from the module's 9.
    const std::vector<Row> rows{
        {1, a.Port(), "ok", {{"power", {{"from", 3}, {"to", 5}}}}},
        {3, b.Port(), "ok", {{"node_id", {{"from", 9}, {"to", 300}}}}},
        {5, silent.Port(), "failed", nullptr},
        {6,
         a.Port(),
         "ok",
         {{"power", {{"from", 5}, {"to", 6}}}, {"node_id", {{"from", 9}, {"to", 400}}}}},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const nlohmann::json& w = all["writes"][i];
        EXPECT_EQ(w["record"], rows[i].record) << w;
        EXPECT_EQ(w["port"], rows[i].port) << w;
        EXPECT_EQ(w["stable_id"], rows[i].port) << w;
        EXPECT_EQ(w["command"], "write");
        EXPECT_EQ(w["result"], rows[i].result) << w;
        EXPECT_EQ(w["changes"], rows[i].changes) << w;
    }

    // The filters: a port's module, and a time.
    const nlohmann::json of_a = Json({"ledger", "list", "--port", a.Port()});
    // The port filter keeps a's two writes, 1 and 6, in ledger order.
    ASSERT_EQ(of_a["writes"].size(), 2u);
    EXPECT_EQ(of_a["writes"][1]["record"], 6);
    EXPECT_EQ(Json({"ledger", "list", "--since", "2999-01-01"})["writes"].size(), 0u);
    EXPECT_EQ(Json({"ledger", "list", "--since", "2000-01-01T00:00Z"})["writes"].size(), 4u);
    // An unparsable time is a usage error, and it is still reported as JSON with a string "error".
    EXPECT_EQ(Json({"ledger", "list", "--since", "yesterday"}, kExitUsage)["error"].is_string(),
              true);

    // Restore cites the same record for the write it undoes.
    const nlohmann::json restore = Json({"restore", "--port", a.Port(), "--dry-run"});
    // A dry-run restore of a cites a's latest write, record 6, as the ledger path followed by #6.
    EXPECT_EQ(restore["restore_point"]["record"], ledger_ + "#6") << restore;

    // As text: a header and one line a write.
    const CliResult text = RunTool({"ledger", "list", "--ledger", ledger_});
    ASSERT_EQ(text.code, kExitOk) << text.err;
    EXPECT_EQ(text.out.rfind("RECORD  TIME", 0), 0u) << text.out;
    std::size_t lines = 0;
    for (const char c : text.out) {
        lines += c == '\n';
    }
    // The output has five lines: the header plus one line for each of the four writes.
    EXPECT_EQ(lines, 5u) << text.out;
    EXPECT_NE(text.out.find("power 5 -> 6, node id 9 -> 400\n"), std::string::npos) << text.out;
}

// Any record of a write shows the whole write: its stages and its settings side by side.
TEST_F(LedgerView, ShowGathersAWritesStagesFromAnyOfItsRecords) {
    SimModule a(SettingsOtherThanInitial());
    ASSERT_TRUE(a.Started());
    ASSERT_EQ(Write(a, {"--power", "5"}).code, kExitOk);
    // A bare number, "#N", and "path#N" all resolve, and #2 (the outcome record) still leads back
    // to write 1.
    for (const std::string& ref : std::vector<std::string>{"1", "#2", ledger_ + "#2"}) {
        const nlohmann::json j = Json({"ledger", "show", ref});
        EXPECT_EQ(j["record"], 1) << ref;
        ASSERT_EQ(j["records"].size(), 2u) << j;
        EXPECT_EQ(j["records"][0]["stage"], "before");
        EXPECT_EQ(j["records"][1]["stage"], "outcome");
        EXPECT_EQ(j["changes"], nlohmann::json({{"power", {{"from", 3}, {"to", 5}}}}));
        bool power_seen = false;
        // Each field lists its value before the write, the value written, and the value read back
        // after.
        for (const nlohmann::json& f : j["fields"]) {
            if (f["field"] == "power") {
                power_seen = true;
                EXPECT_EQ(f["before"], 3);
                EXPECT_EQ(f["written"], 5);
                EXPECT_EQ(f["after"], 5);
            }
        }
        EXPECT_TRUE(power_seen) << j;
    }
    const CliResult text = RunTool({"ledger", "show", "#1", "--ledger", ledger_});
    ASSERT_EQ(text.code, kExitOk) << text.err;
    EXPECT_NE(text.out.find("Write " + ledger_ + "#1: write of " + a.Port()), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("Changed: power 3 -> 5.\n"), std::string::npos) << text.out;

    // Each of these is a usage error: #9 is past the file's two records, x has no number, and #y
    // has a non-numeric record.
    for (const std::string& bad : std::vector<std::string>{"#9", "x", ledger_ + "#y"}) {
        const CliResult r = RunTool({"ledger", "show", bad, "--ledger", ledger_});
        EXPECT_EQ(r.code, kExitUsage) << bad << ": " << r.err;
    }
}

}  // namespace
}  // namespace tovra::cli
