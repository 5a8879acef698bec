// The ledger that write keeps, and restore and diff working from it, against simulated
// modules.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "protocol/frame.h"
#include "settings/hex.h"
#include "settings/iso_time.h"
#include "sim_module.h"

namespace tovra::cli {
namespace {

// Gives each test one name for reading the ledger as JSON records, which the tests then index by
// position: the first write's records come first.
std::vector<nlohmann::json> Records(const std::string& path) {
    return LedgerLines(path);
}

// A ledger path of the test's own, removed at the end.
class WithLedger : public ::testing::Test {
  protected:
    // Deletes the ledger when each test ends. Tests that never create it, such as the dry run, are
    // unaffected, because std::remove on a missing path only returns an error.
    ~WithLedger() override { std::remove(ledger_.c_str()); }
    // Each fixture instance, and so each parameterised case, gets its own path, so no case sees
    // another case's records.
    const std::string ledger_ = UniqueTempPath("ledger.jsonl");
};

// Before the Write All, the settings read and those about to be written; after it, the
// outcome. One attempt id ties them.
TEST_F(WithLedger, WriteRecordsTheSettingsBeforeTheWriteAndItsOutcomeAfter) {
    SimModule module(SettingsOtherThanInitial());
    ASSERT_TRUE(module.Started());
    // Taken before the write, so it can be compared with the raw settings stored in the record
    // before the write.
    const std::string before = FormatHex(module->SettingsBytes());
    const CliResult r = RunTool({"write", "--port", module.Port(), "--power", "6", "--node-id",
                                 "300", "--ledger", ledger_});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    const auto records = Records(ledger_);
    ASSERT_EQ(records.size(), 2u);
    for (const nlohmann::json& j : records) {
        // Times are UTC with exactly three fractional digits and a trailing Z, for example
        // 2025-03-01T10:04:05.123Z.
        EXPECT_TRUE(std::regex_match(j["time"].get<std::string>(),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
            << j["time"];
        EXPECT_FALSE(j["host"].get<std::string>().empty());
        EXPECT_EQ(j["tool"], std::string("tovra-rf ") + TOVRA_VERSION);
        EXPECT_EQ(j["command"], "write");
        // Both records must carry the attempt id of the first record; this is what pairs a Before
        // record with its Outcome.
        EXPECT_EQ(j["attempt"], records[0]["attempt"]);
        EXPECT_EQ(j["port"], module.Port());
        EXPECT_EQ(j["stable_id"], module.Port()) << "a pseudo-terminal has nothing steadier";
        EXPECT_EQ(j["node_id"], 300);
        EXPECT_FALSE(j.contains("seen_before"));
    }
    const nlohmann::json& staged = records[0];
    EXPECT_EQ(staged["stage"], "before");
    EXPECT_EQ(staged["attempt"].get<std::string>().size(), 16u);
    EXPECT_EQ(staged["before"]["raw"], before);
    // Power 3 and 868 MHz are the values the simulated module starts with in this test. The
    // write's own values must not appear here.
    EXPECT_EQ(staged["before"]["power"], 3);
    EXPECT_EQ(staged["before"]["frequency_mhz"], 868.0);
    EXPECT_EQ(staged["intended"]["power"], 6);
    EXPECT_EQ(staged["intended"]["node_id"], 300);
    EXPECT_FALSE(staged.contains("result"));
    // The Outcome holds only what the write left behind, checked against the module's bytes after
    // the run.
    const nlohmann::json& outcome = records[1];
    EXPECT_EQ(outcome["stage"], "outcome");
    EXPECT_EQ(outcome["result"], "ok");
    EXPECT_EQ(outcome["reason"], "written and verified");
    EXPECT_EQ(outcome["write_sent"], true);
    EXPECT_FALSE(outcome.contains("before")) << "it is in the record before the write";
    EXPECT_EQ(outcome["after"]["raw"], FormatHex(module->SettingsBytes()));
    EXPECT_EQ(outcome["after"]["power"], 6);
    EXPECT_EQ(outcome["after"]["node_id"], 300);
}

TEST_F(WithLedger, AnAttemptThatNeverWroteIsOneRecordWithItsReason) {
    // With no_reply the module never answers the first read. The attempt therefore fails before
    // any settings are known, and the ledger gets only an Outcome record.
    SimModule module(SettingsOtherThanInitial(), {.no_reply = true});
    ASSERT_TRUE(module.Started());
    const CliResult r = RunTool({"write", "--port", module.Port(), "--power", "6", "--timeout",
                                 "0.3", "--ledger", ledger_});
    EXPECT_EQ(r.code, kExitDevice);
    const auto records = Records(ledger_);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["stage"], "outcome");
    EXPECT_EQ(records[0]["result"], "failed");
    // The reason echoes the --timeout value given on the command line.
    EXPECT_EQ(records[0]["reason"], "reading: no reply within 0.3 s");
    EXPECT_EQ(records[0]["write_sent"], false);
    EXPECT_TRUE(records[0]["before"].is_null());
    EXPECT_TRUE(records[0]["after"].is_null());
    // Null rather than absent: the field is written even though no --node-id was given.
    EXPECT_TRUE(records[0]["node_id"].is_null());
}

TEST_F(WithLedger, DryRunAndNoLedgerRecordNothing) {
    SimModule module(SettingsOtherThanInitial());
    ASSERT_TRUE(module.Started());
    // Each flag runs alone, with an explicit --ledger path. Neither run may create that file.
    for (const char* flag : {"--dry-run", "--no-ledger"}) {
        const CliResult r =
            RunTool({"write", "--port", module.Port(), "--power", "6", flag, "--ledger", ledger_});
        ASSERT_EQ(r.code, kExitOk) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(ledger_));
}

// Not a WithLedger test, because the ledger path is deliberately unusable.
TEST(Ledger, ALedgerThatCannotBeWrittenStopsTheWriteBeforeAnyPortOpens) {
    SimModule module(SettingsOtherThanInitial());
    ASSERT_TRUE(module.Started());
    const std::string file = UniqueTempPath("plain-file");
    // A regular file with content makes any path beneath it impossible to create as a directory.
    std::ofstream(file) << "x";
    const CliResult r = RunTool(
        {"write", "--port", module.Port(), "--power", "6", "--ledger", file + "/ledger.jsonl"});
    std::remove(file.c_str());
    // A usage error, and the module received no bytes at all. This shows the ledger is checked
    // before the port is touched.
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
    EXPECT_EQ(module->ReceivedCount(), 0u);
}

// XDG_STATE_HOME is pointed at a fresh temporary directory, so the default ledger lands at
// state/tovra-rf/ledger.jsonl and not in the user's real state directory.
TEST(Ledger, WriteKeepsItInTheStateDirectoryByDefault) {
    const std::string state = UniqueTempPath("state");
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    SimModule module(SettingsOtherThanInitial());
    ASSERT_TRUE(module.Started());
    const CliResult r = RunTool({"write", "--port", module.Port(), "--power", "6"});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(Records(state + "/tovra-rf/ledger.jsonl").size(), 2u) << "before and outcome";
    std::filesystem::remove_all(state);
}

// --- restore ---

struct RestoreCase {
    std::string name;
    // Entries may be placeholders in angle brackets. These are replaced with times taken from the
    // ledger once the writes have run.
    std::vector<std::string> options;  // besides --port and --ledger
    int code;
    int power;  // the module's power afterwards
    std::string says;
};

// Makes gtest print a failing case by its name instead of as raw bytes.
void PrintTo(const RestoreCase& c, std::ostream* os) {
    *os << c.name;
}

// Parameterised on RestoreCase, with the ledger path and its clean-up inherited from WithLedger.
class Restore : public WithLedger, public ::testing::WithParamInterface<RestoreCase> {};

// A ledger time ("...T10:04:05.123Z") as the same instant in another zone, hours east.
std::string InZone(const std::string& utc, int hours) {
    using namespace std::chrono;
    // Shifts the instant forward by the offset, then splits it into calendar date and time of day.
    // For example, 2025-03-01T10:04:05.123Z with 2 becomes 2025-03-01T12:04:05.123+02:00.
    const auto t = *ParseInstant(utc) + std::chrono::hours(hours);
    // Flooring to days gives that day's midnight, so the date rolls over correctly. For example,
    // 23:30Z plus 2 hours becomes 01:30+02:00 on the next day.
    const auto day = floor<days>(t);
    const year_month_day date(day);
    const hh_mm_ss time(t - day);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03d+%02d:00",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()),
                  static_cast<int>(time.subseconds().count() / 1000), hours);
    return text;
}

// After the two writes the ledger holds four records: 3 to 5, then 5 to 6. A plain restore undoes
// only the last write (6 back to 5). Naming the first write, or the second-newest, goes back to 3.
TEST_P(Restore, WritesBackWhatTheLastWriteReplaced) {
    const RestoreCase& c = GetParam();
    SimModule module(SettingsOtherThanInitial());
    ASSERT_TRUE(module.Started());
    // Two writes, so that "the last write" and "an earlier write" lead to different powers.
    for (const char* power : {"5", "6"}) {
        ASSERT_EQ(
            RunTool({"write", "--port", module.Port(), "--power", power, "--ledger", ledger_}).code,
            kExitOk);
    }
    std::vector<std::string> args{"restore", "--port", module.Port(), "--ledger", ledger_};
    // The first write's Before record: "2025-03-01T10:04:05.123Z".
    const std::string first = Records(ledger_)[0]["time"];
    for (std::string option : c.options) {
        // Times exist only after the writes have run, so the table names them by placeholder and
        // they are filled in here.
        if (option == "<first write's time>") {
            option = first;
        } else if (option == "<first write's time, 6 decimals>") {
            // Drops the Z and appends 000Z, so .123Z becomes .123000Z: the same instant with six
            // digits.
            option = first.substr(0, first.size() - 1) + "000Z";
        } else if (option == "<first write's time at +02:00>") {
            option = InZone(first, 2);
        }
        args.push_back(option);
    }
    const CliResult r = RunTool(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    // The expected text may appear on either stream, so both are searched together.
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
    // The dry run prints the same change as a real restore but must leave power at 6.
    EXPECT_EQ(module->Settings().Power, c.power);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Restore,
    ::testing::Values(
        RestoreCase{"last_write", {}, kExitOk, 5, "power             6 -> 5\n"},
        RestoreCase{"at_the_first_write",
                    {"--at", "<first write's time>"},
                    kExitOk,
                    3,
                    "power             6 -> 3\n"},
        RestoreCase{"dry_run", {"--dry-run"}, kExitOk, 6, "power             6 -> 5\n"},
        RestoreCase{"at_the_first_write_in_another_offset",
                    {"--at", "<first write's time at +02:00>"},
                    kExitOk,
                    3,
                    "power             6 -> 3\n"},
        // More digits than the ledger writes do not move the time past the record.
        RestoreCase{"at_the_first_write_with_more_digits",
                    {"--at", "<first write's time, 6 decimals>"},
                    kExitOk,
                    3,
                    "power             6 -> 3\n"},
        RestoreCase{"the_second_newest", {"--at", "-2"}, kExitOk, 3, "power             6 -> 3\n"},
        RestoreCase{"not_that_many", {"--at", "-3"}, kExitDevice, 6, "holds no write"},
        RestoreCase{"nothing_that_early",
                    {"--at", "2000-01-01T00:00:00Z"},
                    kExitDevice,
                    6,
                    "holds no write"}),
    [](const auto& info) { return info.param.name; });

// One write to power 5, then two restores in a row. The power must be 3 after each one, so the
// second restore must not take the first restore's records as a write to undo.
TEST_F(WithLedger, ARestoreIsRecordedAndASecondOneDoesNotUndoIt) {
    SimModule module(SettingsOtherThanInitial());
    ASSERT_TRUE(module.Started());
    ASSERT_EQ(RunTool({"write", "--port", module.Port(), "--power", "5", "--ledger", ledger_}).code,
              kExitOk);
    for (int i = 0; i < 2; ++i) {
        const CliResult r = RunTool({"restore", "--port", module.Port(), "--ledger", ledger_});
        ASSERT_EQ(r.code, kExitOk) << r.err;
        EXPECT_EQ(module->Settings().Power, 3);
    }
    const auto records = Records(ledger_);
    // One write plus two restores, each with a Before and an Outcome record, makes six.
    ASSERT_EQ(records.size(), 6u) << "each write a Before and an Outcome record";
    EXPECT_EQ(records[2]["command"], "restore");
    EXPECT_EQ(records[3]["command"], "restore");
    // The first restore's Outcome record shows the power it left.
    EXPECT_EQ(records[3]["after"]["power"], 3);
}

TEST(Restore, AModuleWithoutAWriteInTheLedgerIsLeftAlone) {
    SimModule module(SettingsOtherThanInitial());
    ASSERT_TRUE(module.Started());
    // A fresh temporary path that is never created acts as an empty ledger. Restore must then send
    // no frame to the module.
    const CliResult r =
        RunTool({"restore", "--port", module.Port(), "--ledger", UniqueTempPath("empty.jsonl")});
    EXPECT_EQ(r.code, kExitDevice);
    EXPECT_NE(r.err.find("holds no write of " + module.Port()), std::string::npos) << r.err;
    EXPECT_EQ(module->ReceivedCount(), 0u);
}

// A record names a module by its stable identity: written onto another one, it would clone
// that module's settings, node id and all.
TEST_F(WithLedger, ARecordOfAnotherModuleIsWrittenOnlyWhenAskedFor) {
    SimModule written(SettingsOtherThanInitial());
    SimModule other(SettingsOtherThanInitial());
    ASSERT_TRUE(written.Started() && other.Started());
    // The other module is moved to power 4, so any restore onto it shows up as a change to 3.
    ModuleSettings four = SettingsOtherThanInitial();
    four.Power = 4;
    other->SetSettings(four);
    ASSERT_EQ(
        RunTool({"write", "--port", written.Port(), "--power", "5", "--ledger", ledger_}).code,
        kExitOk);
    // #1 is the Before record of the write made on the first module. The other module is not named
    // in it.
    const std::vector<std::string> restore{"restore", "--port", other.Port(), "--record",
                                           ledger_ + "#1"};
    CliResult r = RunTool(restore);
    // Refused as a usage error whose message names both ports and the flag that allows it. Nothing
    // is sent to the other module.
    EXPECT_EQ(r.code, kExitUsage) << r.err;
    EXPECT_NE(r.err.find("another module: " + written.Port()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("not " + other.Port()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--onto-another-module"), std::string::npos) << r.err;
    EXPECT_EQ(other->ReceivedCount(), 0u);

    std::vector<std::string> anyway = restore;
    anyway.push_back("--onto-another-module");
    r = RunTool(anyway);
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_NE(r.out.find("to the settings of another module, " + written.Port() + ", before"),
              std::string::npos)
        << r.out;
    // With the flag, the other module takes the first module's earlier power, 3.
    EXPECT_EQ(other->Settings().Power, 3);

    // Its own record needs no flag.
    r = RunTool({"restore", "--port", written.Port(), "--record", ledger_ + "#2"});
    // #2 is that write's Outcome record, yet the module still returns to power 3, the value from
    // before the write.
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_NE(r.out.find("to its settings before"), std::string::npos) << r.out;
    EXPECT_EQ(written->Settings().Power, 3);
}

// Ledgers as a stop or a damaged disk leaves them, after one good write (power 3 -> 5).
struct DamagedCase {
    std::string name;
    // The good write's two records are #1 and #2, so the appended ones start at #3.
    std::string appended;  // records after the good write's two; ATTEMPT, PORT replaced
    int code;
    int power;  // the module's power afterwards
    std::string says;
};

void PrintTo(const DamagedCase& c, std::ostream* os) {
    *os << c.name;
}

class DamagedLedger : public WithLedger, public ::testing::WithParamInterface<DamagedCase> {};

// In every case the only write actually sent with readable earlier settings is the good one (3 to
// 5). Restore either undoes that write or refuses.
TEST_P(DamagedLedger, NeverUndoesAnotherWriteThanTheLastOneSent) {
    const DamagedCase& c = GetParam();
    SimModule module(SettingsOtherThanInitial());
    ASSERT_TRUE(module.Started());
    ASSERT_EQ(RunTool({"write", "--port", module.Port(), "--power", "5", "--ledger", ledger_}).code,
              kExitOk);
    // Makes the appended records belong to this module, and gives them a fixed 16-character
    // attempt id that differs from the good write's.
    std::string appended = std::regex_replace(c.appended, std::regex("PORT"), module.Port());
    appended = std::regex_replace(appended, std::regex("ATTEMPT"), "00000000000000aa");
    // Append mode keeps the good write's two records ahead of the damaged ones.
    std::ofstream(ledger_, std::ios::app) << appended;
    const CliResult r = RunTool({"restore", "--port", module.Port(), "--ledger", ledger_});
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
    EXPECT_EQ(module->Settings().Power, c.power);
}

// A Before record that claims power 5 and intends 7, with placeholders for the attempt id and
// port.
const std::string kBefore =
    R"({"time":"2025-03-01T10:00:00.000Z","command":"write","stage":"before","attempt":"ATTEMPT","port":"PORT","stable_id":"PORT","before":{"power":5},"intended":{"power":7}})"
    "\n";

// In the first case the Outcome says nothing was sent, so restore passes over it and undoes the
// good write (5 to 3). In the other two, record #4 says a write went out but record #3 cannot be
// read. Restore then refuses, and the power stays 5.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedLedger,
    ::testing::Values(
        // Stopped while its settings from before were being stored: nothing was sent.
        DamagedCase{
            "stopped_before_the_write",
            kBefore +
                R"({"time":"2025-03-01T10:00:01.000Z","command":"write","stage":"outcome","attempt":"ATTEMPT","port":"PORT","stable_id":"PORT","result":"failed","reason":"interrupted before writing; nothing was written","write_sent":false})"
                "\n",
            kExitOk, 3, "power             5 -> 3\n"},
        // The last write's settings from before are damaged: no older write is undone.
        DamagedCase{
            "last_before_unreadable",
            "{\"time\":\"2025-03-01T10:00:00.000Z\",\"command\":\"wri\x01\n"
            R"({"time":"2025-03-01T10:00:01.000Z","command":"write","stage":"outcome","attempt":"ATTEMPT","port":"PORT","stable_id":"PORT","result":"ok","write_sent":true,"after":{"power":7}})"
            "\n",
            kExitUsage, 5, "#4, ok) went out, but its settings from before cannot be read"},
        DamagedCase{
            "last_before_unreadable_names_the_way_out",
            "not json\n"
            R"({"time":"2025-03-01T10:00:01.000Z","command":"write","stage":"outcome","attempt":"ATTEMPT","port":"PORT","stable_id":"PORT","result":"ok","write_sent":true})"
            "\n",
            kExitUsage, 5, "--at -2, --at TIME or --record LEDGER#N"}),
    [](const auto& info) { return info.param.name; });

// --- diff ---

struct DiffCase {
    std::string name;
    // Placeholders are replaced in both the arguments and the expected text before use.
    std::string a, b;  // "<port>", "<other>", "<profile>", "<ledger>#1", or as given
    int code;
    // Failure cases expect exit code 2 and only a part of the error message.
    std::string out;  // the whole output, or for failures a part of the error
};

void PrintTo(const DiffCase& c, std::ostream* os) {
    *os << c.name;
}

class Diff : public WithLedger, public ::testing::WithParamInterface<DiffCase> {};

TEST_P(Diff, ShowsDifferingFieldsWithDiffsExitCodes) {
    const DiffCase& c = GetParam();
    SimModule module(SettingsOtherThanInitial());
    SimModule other(SettingsOtherThanInitial());
    ASSERT_TRUE(module.Started() && other.Started());
    // Only the other module is written, to power 6 and node id 300. The first module keeps power 3
    // and node id 9.
    ASSERT_EQ(RunTool({"write", "--port", other.Port(), "--power", "6", "--node-id", "300",
                       "--ledger", ledger_})
                  .code,
              kExitOk);
    const std::string profile = UniqueTempPath("profile.json");
    // The profile names only frequency and power, with the first module's values, so comparing the
    // two shows no difference.
    std::ofstream(profile) << R"({"frequency_mhz": 868.0, "power": 3})";
    // Placeholders are replaced by plain text substitution, so <ledger>#1:before becomes the
    // ledger path followed by #1:before.
    auto resolve = [&](std::string s) {
        s = std::regex_replace(s, std::regex("<port>"), module.Port());
        s = std::regex_replace(s, std::regex("<other>"), other.Port());
        s = std::regex_replace(s, std::regex("<profile>"), profile);
        return std::regex_replace(s, std::regex("<ledger>"), ledger_);
    };
    const CliResult r = RunTool({"diff", resolve(c.a), resolve(c.b)});
    // Removed right after the run, before any assertion that could end the test early.
    std::remove(profile.c_str());
    EXPECT_EQ(r.code, c.code) << r.err;
    // Exit code 2 means the comparison could not be made, so only the error text is checked.
    if (c.code == 2) {
        EXPECT_NE(r.err.find(resolve(c.out)), std::string::npos) << r.err;
    } else {
        // Columns are as wide as the names; compare with runs of spaces as one.
        auto squeeze = [](const std::string& t) {
            // Spacing is collapsed so the check does not depend on how wide the port and path
            // names make the columns.
            return std::regex_replace(t, std::regex(" +"), " ");
        };
        EXPECT_EQ(squeeze(r.out), squeeze(resolve(c.out))) << r.out;
    }
}

// Exit codes: 0 when the two sides match, 1 when they differ, 2 on errors. Record #1 compared with
// itself after the write differs in power and node id. Its settings after the write match the
// other module, so that comparison gives 0.
INSTANTIATE_TEST_SUITE_P(
    Table, Diff,
    ::testing::Values(DiffCase{"port_and_profile_equal", "<port>", "<profile>", 0, ""},
                      DiffCase{"two_ports", "<port>", "<other>", 1,
                               "FIELD             <port>  <other>\n"
                               "power             3           6\n"
                               "node id           9           300\n"},
                      DiffCase{"record_before_and_after", "<ledger>#1:before", "<ledger>#1", 1,
                               "FIELD             <ledger>#1:before  <ledger>#1\n"
                               "power             3                  6\n"
                               "node id           9                  300\n"},
                      DiffCase{"record_and_its_module", "<ledger>#1:after", "<other>", 0, ""},
                      DiffCase{"no_such_record", "<ledger>#7", "<port>", 2, "no such record"},
                      DiffCase{"not_a_record_number", "<ledger>#x", "<port>", 2, "FILE#N"},
                      DiffCase{"no_such_port", "/nonexistent/tty", "<port>", 2,
                               "cannot open /nonexistent/tty"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tovra::cli
