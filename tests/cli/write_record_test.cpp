// What the ledger promises around a write: the settings from before are on disk before the
// Write All goes out, or nothing goes out; a Write All nothing answered is never a
// success; restore undoes a write that changed something, also one whose outcome was
// never recorded; names keep their bytes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "sim_module.h"

namespace tovra::cli {
namespace {

class WriteRecord : public ::testing::Test {
  protected:
    ~WriteRecord() override { std::remove(ledger_.c_str()); }

    CliResult Write(SimModule& module, std::vector<std::string> options) {
        std::vector<std::string> args{"write", "--port", module.Port(), "--ledger", ledger_};
        args.insert(args.end(), options.begin(), options.end());
        return RunTool(args);
    }
    CliResult Restore(SimModule& module, std::vector<std::string> options = {}) {
        std::vector<std::string> args{"restore", "--port", module.Port(), "--ledger", ledger_};
        args.insert(args.end(), options.begin(), options.end());
        return RunTool(args);
    }

    const std::string ledger_ = UniqueTempPath("ledger.jsonl");
};

// A disk that takes no more: the ledger may not grow (RLIMIT_FSIZE), and appending fails
// with EFBIG instead of a signal. Only regular files are limited; the module's line is not.
class FullDisk {
  public:
    explicit FullDisk(const std::string& path) {
        std::ofstream(path, std::ios::app).close();
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        old_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit full = saved_;
        full.rlim_cur = std::filesystem::file_size(path);
        ok_ = ::setrlimit(RLIMIT_FSIZE, &full) == 0;
    }
    ~FullDisk() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, old_);
    }
    bool Ok() const { return ok_; }

  private:
    rlimit saved_{};
    void (*old_)(int) = nullptr;
    bool ok_ = false;
};

TEST_F(WriteRecord, OnAFullDiskNothingIsWrittenAndRestoreStillHasTheLastWrite) {
    SimModule module(SettingsOtherThanInitial());  // power 3
    ASSERT_TRUE(module.Started());
    ASSERT_EQ(Write(module, {"--power", "5"}).code, kExitOk);
    const auto lines = LedgerLines(ledger_).size();
    CliResult write;
    CliResult restore;
    {
        FullDisk full(ledger_);
        ASSERT_TRUE(full.Ok());
        write = Write(module, {"--power", "6"});
        restore = Restore(module);
    }
    EXPECT_EQ(write.code, kExitDevice) << write.err;
    EXPECT_NE(write.err.find("nothing was written: the ledger cannot keep the settings from "
                             "before (cannot append to " +
                             ledger_),
              std::string::npos)
        << write.err;
    EXPECT_EQ(restore.code, kExitDevice) << restore.err;
    EXPECT_EQ(module->Settings().Power, 5) << "neither write reached the module";
    EXPECT_EQ(LedgerLines(ledger_).size(), lines);
    // With room again, restore undoes the last write that happened: 5 back to 3.
    ASSERT_EQ(Restore(module).code, kExitOk);
    EXPECT_EQ(module->Settings().Power, 3);
}

// The module takes the Write All but its answer never comes (--no-write-reply): nothing
// proves the write, with or without --force, verified or not.
TEST_F(WriteRecord, AWriteAllNothingAnsweredIsAFailureRecordedAsNoReply) {
    SimModule module(SettingsOtherThanInitial(), {.no_write_reply = true});
    ASSERT_TRUE(module.Started());
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, {"--force"}, {"--no-verify"}}) {
        std::vector<std::string> options{"--power", "6", "--timeout", "0.3"};
        options.insert(options.end(), extra.begin(), extra.end());
        const CliResult r = Write(module, options);
        EXPECT_EQ(r.code, kExitDevice) << r.out << r.err;
        EXPECT_NE(r.err.find("no reply within 0.3 s"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Written"), std::string::npos) << r.out;
        const nlohmann::json outcome = LedgerLines(ledger_).back();
        EXPECT_EQ(outcome["result"], "no reply") << outcome;
        EXPECT_EQ(outcome["write_sent"], true);
        module->SetSettings(SettingsOtherThanInitial());
    }
    // A module that takes a new UART speed at once may answer at it, or not at all: there
    // the read-back at the new speed is the answer that proves the write.
    const CliResult uart = Write(module, {"--module-baud", "19200", "--timeout", "0.3"});
    EXPECT_EQ(uart.code, kExitOk) << uart.err;
    EXPECT_EQ(LedgerLines(ledger_).back()["result"], "ok");
    module->SetSettings(SettingsOtherThanInitial());
    // The settings from before a write nothing answered still count: restore puts them
    // back.
    module->SetFaults({});
    ASSERT_EQ(Write(module, {"--power", "6"}).code, kExitOk);
    EXPECT_EQ(Restore(module, {"--at", "-2"}).code, kExitOk);
    EXPECT_EQ(module->Settings().Power, 3);
}

// kill -9 between the Write All and its outcome: the Before record stands alone and counts.
TEST_F(WriteRecord, AWriteWhoseOutcomeWasNeverRecordedCanBeUndone) {
    SimModule module(SettingsOtherThanInitial());
    ASSERT_TRUE(module.Started());
    ASSERT_EQ(Write(module, {"--power", "6"}).code, kExitOk);
    std::vector<nlohmann::json> lines = LedgerLines(ledger_);
    ASSERT_EQ(lines.size(), 2u);
    std::ofstream(ledger_, std::ios::trunc) << lines[0].dump() << "\n";
    const CliResult r = Restore(module);
    ASSERT_EQ(r.code, kExitOk) << r.err;
    EXPECT_NE(r.out.find("; that write: outcome unknown)"), std::string::npos) << r.out;
    EXPECT_EQ(module->Settings().Power, 3);
}

TEST_F(WriteRecord, AWriteThatChangedNothingIsNoRestorePoint) {
    SimModule module(SettingsOtherThanInitial());
    ASSERT_TRUE(module.Started());
    ASSERT_EQ(Write(module, {"--power", "5"}).code, kExitOk);
    ASSERT_EQ(Write(module, {"--power", "5"}).code, kExitOk);
    const CliResult r = Restore(module);
    ASSERT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(module->Settings().Power, 3) << "back before the write that changed power";
}

// Port names that are not UTF-8: each module keeps its own identity and is found again.
TEST_F(WriteRecord, NamesThatAreNotUtf8AreFoundAgainAndNeverShared) {
    SimModule one(SettingsOtherThanInitial());
    SimModule two(SettingsOtherThanInitial());
    ASSERT_TRUE(one.Started() && two.Started());
    const std::string dir = UniqueTempPath("ports");
    std::filesystem::create_directories(dir);
    const std::string a = dir + "/unit\xff";
    const std::string b = dir + "/unit\xfe";
    ASSERT_EQ(::symlink(one.Port().c_str(), a.c_str()), 0);
    ASSERT_EQ(::symlink(two.Port().c_str(), b.c_str()), 0);
    ASSERT_EQ(RunTool({"write", "--port", a, "--power", "5", "--ledger", ledger_}).code, kExitOk);
    ASSERT_EQ(RunTool({"write", "--port", b, "--power", "6", "--ledger", ledger_}).code, kExitOk);
    std::set<std::string> ids;
    for (const nlohmann::json& r : LedgerLines(ledger_)) {
        ids.insert(r["stable_id"].get<std::string>());
    }
    EXPECT_EQ(ids.size(), 2u);
    const CliResult r = RunTool({"restore", "--port", a, "--ledger", ledger_});
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_NE(r.out.find("Restoring " + dir + "/unit\\xff"), std::string::npos) << r.out;
    EXPECT_EQ(one->Settings().Power, 3);
    EXPECT_EQ(two->Settings().Power, 6);
    std::filesystem::remove_all(dir);
}

// Only a port that opened has a module to record: a name that opens nothing leaves no
// line, while a module that opened and never answered is a failure on record.
TEST_F(WriteRecord, APortThatNeverOpenedLeavesNoRecord) {
    SimModule answers(SettingsOtherThanInitial());
    SimModule silent(SettingsOtherThanInitial(), {.no_reply = true});
    ASSERT_TRUE(answers.Started() && silent.Started());
    const std::string missing = "/nonexistent/tty-tovra";
    struct Case {
        std::vector<std::string> ports;
        std::vector<std::string> recorded;  // the port of each line, in order
    };
    for (const Case& c : std::vector<Case>{
             {{missing}, {}},
             {{missing, answers.Port()}, {answers.Port(), answers.Port()}},
             {{silent.Port()}, {silent.Port()}},
         }) {
        std::remove(ledger_.c_str());
        std::vector<std::string> args{"write", "--ledger",  ledger_, "--power",
                                      "6",     "--timeout", "0.3"};
        for (const std::string& port : c.ports) {
            args.insert(args.end(), {"--port", port});
        }
        const CliResult r = RunTool(args);
        EXPECT_EQ(r.code, kExitDevice) << r.err;
        std::vector<std::string> recorded;
        for (const nlohmann::json& line : LedgerLines(ledger_)) {
            recorded.push_back(line.value("port", ""));
        }
        EXPECT_EQ(recorded, c.recorded) << c.ports.front();
    }
    EXPECT_EQ(LedgerLines(ledger_).back()["result"], "failed");
}

// A frequency with more decimals than the module is set in is rounded, and the rounding
// is said; one typed as it is taken says nothing.
TEST_F(WriteRecord, AFrequencyRoundedToHundredthsIsSaid) {
    SimModule module(SettingsOtherThanInitial());
    ASSERT_TRUE(module.Started());
    const std::string note =
        "note: --frequency 868.123 is taken as 868.12 MHz: the module is set in steps of 0.01 MHz";
    struct Case {
        std::vector<std::string> args;
        bool noted;
    };
    for (const Case& c : std::vector<Case>{
             {{"write", "--port", module.Port(), "--frequency", "868.123", "--dry-run"}, true},
             {{"write", "--port", module.Port(), "--frequency", "868.12", "--dry-run"}, false},
             {{"airtime", "--spreading-factor", "128", "--bandwidth", "125K", "--frequency",
               "868.123"},
              true},
             {{"airtime", "--spreading-factor", "128", "--bandwidth", "125K", "--frequency",
               "868.1"},
              false},
         }) {
        const CliResult r = RunTool(c.args);
        EXPECT_EQ(r.code, kExitOk) << r.err;
        EXPECT_EQ(r.err.find(note) != std::string::npos, c.noted) << c.args[0] << ": " << r.err;
        EXPECT_EQ(r.err.find("note: --frequency") != std::string::npos, c.noted) << r.err;
    }
}

// One node id for several ports only when asked; counted up with a step.
TEST_F(WriteRecord, SeveralPortsGetOneNodeIdOnlyWhenAsked) {
    SimModule one;
    SimModule two;
    ASSERT_TRUE(one.Started() && two.Started());
    auto node_id = [](SimModule& m) {
        return m->Settings().CustID_H * 256 + m->Settings().CustID_L;
    };
    const std::vector<std::string> both{"write",     "--port", one.Port(), "--port", two.Port(),
                                        "--node-id", "7",      "--ledger", ledger_};
    std::vector<std::string> same = both;
    same.push_back("--same-node-id");
    ASSERT_EQ(RunTool(same).code, kExitOk);
    EXPECT_EQ(node_id(one), 7);
    EXPECT_EQ(node_id(two), 7);
    std::vector<std::string> stepped = both;
    stepped.insert(stepped.end(), {"--node-id-step", "3"});
    ASSERT_EQ(RunTool(stepped).code, kExitOk);
    EXPECT_EQ(node_id(one), 7);
    EXPECT_EQ(node_id(two), 10);
}

// --- the JSON of write, restore and diff ---

std::set<std::string> Keys(const nlohmann::json& j) {
    std::set<std::string> keys;
    for (const auto& [key, value] : j.items()) {
        keys.insert(key);
    }
    return keys;
}

TEST_F(WriteRecord, AFailedWriteInJsonHasEveryKeyOfASuccessfulOne) {
    SimModule good;
    SimModule silent(InitialWindowSettings(), {.no_reply = true});
    ASSERT_TRUE(good.Started() && silent.Started());
    const CliResult r = RunTool({"write", "--port", good.Port(), "--port", silent.Port(), "--power",
                                 "5", "--timeout", "0.3", "--json", "--ledger", ledger_});
    EXPECT_EQ(r.code, kExitDevice);
    const nlohmann::json j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(Keys(j[0]), Keys(j[1]));
    EXPECT_TRUE(j[0]["error"].is_null());
    EXPECT_EQ(j[1]["error"], "reading: no reply within 0.3 s");
    EXPECT_TRUE(j[1]["changes"].is_null());
    EXPECT_TRUE(j[1]["frame"].is_null());
}

// One result each, pretty-printed; a failure keeps every key of the success form.
TEST_F(WriteRecord, RestoreAndDiffInJsonGiveOneDocumentWithEveryKey) {
    SimModule module(SettingsOtherThanInitial());
    ASSERT_TRUE(module.Started());
    ASSERT_EQ(Write(module, {"--power", "6"}).code, kExitOk);

    const CliResult diff = RunTool({"diff", ledger_ + "#1:before", ledger_ + "#2", "--json"});
    EXPECT_EQ(diff.code, 1) << diff.err;
    const nlohmann::json differs = nlohmann::json::parse(diff.out);
    EXPECT_EQ(differs, (nlohmann::json{{"a", ledger_ + "#1:before"},
                                       {"b", ledger_ + "#2"},
                                       {"same", false},
                                       {"differences", {{{"field", "power"}, {"a", 3}, {"b", 6}}}},
                                       {"changes", {{"power", {{"from", 3}, {"to", 6}}}}},
                                       {"error", nullptr}}));
    const CliResult trouble = RunTool({"diff", ledger_ + "#9", module.Port(), "--json"});
    EXPECT_EQ(trouble.code, 2);
    const nlohmann::json failed = nlohmann::json::parse(trouble.out);
    EXPECT_EQ(Keys(failed), Keys(differs));
    EXPECT_TRUE(failed["same"].is_null());
    EXPECT_NE(failed["error"].get<std::string>().find("no such record"), std::string::npos);

    const CliResult restore = Restore(module, {"--json"});
    ASSERT_EQ(restore.code, kExitOk) << restore.err;
    const nlohmann::json restored = nlohmann::json::parse(restore.out);
    EXPECT_EQ(restored["restore_point"]["record"], ledger_ + "#1");
    EXPECT_EQ(restored["restore_point"]["outcome"], "ok");
    EXPECT_EQ(restored["state"], "verified");
    EXPECT_EQ(restored["changes"]["power"], (nlohmann::json{{"from", 6}, {"to", 3}}));

    const CliResult none = RunTool(
        {"restore", "--port", module.Port(), "--ledger", UniqueTempPath("empty.jsonl"), "--json"});
    EXPECT_EQ(none.code, kExitDevice);
    const nlohmann::json nothing = nlohmann::json::parse(none.out);
    EXPECT_EQ(Keys(nothing), Keys(restored));
    EXPECT_TRUE(nothing["restore_point"].is_null());
    EXPECT_NE(nothing["error"].get<std::string>().find("holds no write"), std::string::npos);
}

}  // namespace
}  // namespace tovra::cli
