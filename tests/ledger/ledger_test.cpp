// The ledger file: whole lines only, torn and foreign lines passed over with the line they
// are on, names kept byte for byte, and nothing but a regular file taken for a ledger.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fleet/recorded_write.h"
#include "ledger/append_file.h"
#include "ledger/jsonl_ledger.h"
#include "ledger/ledger_record.h"
#include "ledger/ledger_store.h"
#include "protocol/module_settings.h"
#include "protocol/units.h"
#include "settings/hex.h"
#include "support/temp_path.h"

namespace tovra {
namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A ledger file made of the given text, removed at the end.
class LedgerFile {
  public:
    explicit LedgerFile(const std::string& text) : path_(testing::UniqueTempPath("ledger.jsonl")) {
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~LedgerFile() { std::remove(path_.c_str()); }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

struct Scanned {
    std::vector<LedgerRecord> records;
    std::vector<std::string> warnings;
};

Scanned ScanAll(const std::string& path) {
    Scanned s;
    OpenLedger(path, false)
        ->Scan(
            {}, [&s](const LedgerRecord& r) { s.records.push_back(r); },
            [&s](const std::string& w) { s.warnings.push_back(w); });
    return s;
}

std::string Line(const std::string& fields) {
    return R"({"time":"2025-03-01T10:00:00.000Z","command":"write","stable_id":"usb:a")" + fields +
           "}\n";
}

// A Before record read and written again is the same line, however often: an export or an
// import must not change it. The Write All's own bytes stay beside the settings, as sent.
TEST(LedgerRecordText, ABeforeRecordSurvivesBeingReadAndWrittenAgain) {
    PortResult r;
    r.port = "/dev/ttyUSB0";
    r.node_id = 7;
    r.read = InitialWindowSettings();
    r.target = r.read;
    r.target.RfFrequency = 868.1;  // its Write All bytes are not those a module reports
    const LedgerRecord before =
        BeforeRecord(RecordedAs{"tovra-rf 1.0.0", "write", "usb:a"}, NewAttemptId(), r);
    const std::string first = RecordJson(before).dump();
    std::string text = first;
    for (int round = 0; round < 3; ++round) {
        std::string why;
        const auto again = RecordFromJson(nlohmann::json::parse(text), why);
        ASSERT_TRUE(again) << why;
        text = RecordJson(*again).dump();
        EXPECT_EQ(text, first) << "after " << round + 1 << " rounds";
    }
    EXPECT_EQ(nlohmann::json::parse(first)["write_all"], FormatHex(EncodeSettingsBlock(r.target)));
}

// Attempts are told apart by their id: threads of one batch never get the same one.
TEST(LedgerRecordText, AttemptIdsOfThreadsAtOnceAreAllDifferent) {
    constexpr int kThreads = 16;
    constexpr int kEach = 200;
    std::vector<std::vector<std::string>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&ids, t] {
            for (int i = 0; i < kEach; ++i) {
                ids[t].push_back(NewAttemptId());
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    std::set<std::string> seen;
    for (const auto& some : ids) {
        for (const auto& id : some) {
            EXPECT_EQ(id.size(), 16u) << id;
            seen.insert(id);
        }
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(LedgerFile, ATornLastLineIsPassedOverWithAWarning) {
    const LedgerFile file(Line(",\"node_id\":1") + Line(",\"node_id\":2") +
                          R"({"time":"2025-03-01T10:00:00.000Z","before":{"pow)");
    const Scanned s = ScanAll(file.Path());
    ASSERT_EQ(s.records.size(), 2u);
    EXPECT_EQ(s.records[1].number, 2u);
    EXPECT_EQ(s.records[1].node_id, 2);
    ASSERT_EQ(s.warnings.size(), 1u);
    EXPECT_NE(s.warnings[0].find(":3: passing over a partial last line"), std::string::npos)
        << s.warnings[0];
}

// Lines a hand, another program or a disk error left: each is passed over with a warning
// naming its line, and the records around keep their numbers.
struct BadLineCase {
    std::string name;
    std::string line;
    std::string says;
};

void PrintTo(const BadLineCase& c, std::ostream* os) {
    *os << c.name;
}

class BadLines : public ::testing::TestWithParam<BadLineCase> {};

TEST_P(BadLines, ArePassedOverNamingTheLine) {
    std::string line = GetParam().line;
    if (line.back() != '\n') {
        line += '\n';
    }
    const LedgerFile file(Line("") + line + Line(",\"node_id\":3"));
    const Scanned s = ScanAll(file.Path());
    ASSERT_EQ(s.records.size(), 2u);
    EXPECT_EQ(s.records[1].number, 3u);
    EXPECT_EQ(s.records[1].node_id, 3);
    ASSERT_EQ(s.warnings.size(), 1u);
    EXPECT_NE(s.warnings[0].find(file.Path() + ":2: passing over"), std::string::npos)
        << s.warnings[0];
    EXPECT_NE(s.warnings[0].find(GetParam().says), std::string::npos) << s.warnings[0];
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadLines,
    ::testing::Values(
        BadLineCase{"not_json", "not json", "not JSON"},
        BadLineCase{"an_array", "[1,2]", "not a JSON object"},
        BadLineCase{"number_for_a_string",
                    R"({"time":"2025-03-01T10:00:00Z","command":"write","stable_id":7})",
                    "\"stable_id\" is number where a string belongs"},
        BadLineCase{"number_for_the_time",
                    R"({"time":20250301,"command":"write","stable_id":"usb:a"})",
                    "\"time\" is number"},
        BadLineCase{"a_time_that_is_none",
                    R"({"time":"yesterday","command":"write","stable_id":"usb:a"})",
                    "\"time\" is \"yesterday\", not a time"},
        BadLineCase{"string_for_a_node_id", Line(R"(,"node_id":"12")"),
                    "\"node_id\" is \"12\" where a node id"},
        BadLineCase{"node_id_too_large", Line(R"(,"node_id":70000)"), "70000"},
        BadLineCase{"string_for_write_sent", Line(R"(,"write_sent":"yes")"),
                    "\"write_sent\" is string where true or false belongs"},
        BadLineCase{"settings_not_an_object", Line(R"(,"before":[1])"),
                    "\"before\" is array where settings"},
        BadLineCase{"settings_out_of_range", Line(R"(,"before":{"power":9})"), "power"},
        BadLineCase{"no_stable_id", R"({"time":"2025-03-01T10:00:00Z","command":"write"})",
                    "\"stable_id\" is missing"},
        BadLineCase{"an_unknown_stage", Line(R"(,"stage":"later","attempt":"x")"), "not a stage"}),
    [](const auto& info) { return info.param.name; });

TEST(LedgerFile, ALineLongerThanAMebibyteIsPassedOverWithoutBeingHeld) {
    const LedgerFile file(Line("") + std::string(3 << 20, 'x') + "\n" + Line(",\"node_id\":3"));
    const Scanned s = ScanAll(file.Path());
    ASSERT_EQ(s.records.size(), 2u);
    EXPECT_EQ(s.records[1].number, 3u);
    ASSERT_EQ(s.warnings.size(), 1u);
    EXPECT_NE(s.warnings[0].find(":2: passing over a line longer than 1 MiB"), std::string::npos);
}

TEST(LedgerFile, AMissingLedgerIsEmpty) {
    const Scanned s = ScanAll(testing::UniqueTempPath("never-written.jsonl"));
    EXPECT_TRUE(s.records.empty());
    EXPECT_TRUE(s.warnings.empty());
}

TEST(LedgerFile, AnAppendAfterATornLineStaysALineOfItsOwn) {
    const LedgerFile file("{\"n\":1}\n{\"n\":2,\"cut");
    AppendFile out;
    ASSERT_TRUE(out.Open(file.Path())) << out.Error();
    ASSERT_TRUE(out.Append("{\"n\":3}\n"));
    ASSERT_TRUE(out.Append("{\"n\":4}\n"));
    EXPECT_EQ(ReadAll(file.Path()), "{\"n\":1}\n{\"n\":2,\"cut\n{\"n\":3}\n{\"n\":4}\n");
}

TEST(LedgerFile, AppendCreatesTheDirectories) {
    const std::string dir = testing::UniqueTempPath("state");
    {
        AppendFile out;  // closed before the removal, which Windows needs
        ASSERT_TRUE(out.Open(dir + "/tovra-rf/ledger.jsonl")) << out.Error();
        EXPECT_TRUE(out.Append("{}\n"));
    }
    EXPECT_EQ(ReadAll(dir + "/tovra-rf/ledger.jsonl"), "{}\n");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

TEST(LedgerFile, TimestampsAreUtcWithMilliseconds) {
    using namespace std::chrono;
    const auto t =
        sys_days{year{2025} / 3 / 1} + hours{10} + minutes{4} + seconds{5} + milliseconds{7};
    EXPECT_EQ(UtcTimestamp(time_point_cast<system_clock::duration>(t)), "2025-03-01T10:04:05.007Z");
}

// Port names are bytes. Two names that differ only in bytes that are not UTF-8 stay two
// identities, and each is found again as it was written.
TEST(LedgerFile, NamesThatAreNotUtf8AreKeptByteForByte) {
    const LedgerFile file("");
    const std::vector<std::string> names{"virtual:unit\xff", "virtual:unit\xfe",
                                         "virtual:unit\\xff", "virtual:unit\xc3\xa9"};
    {
        const auto ledger = OpenLedger(file.Path(), true);
        for (const std::string& name : names) {
            LedgerRecord r;
            r.time = "2025-03-01T10:00:00.000Z";
            r.command = "write";
            r.port = "/run/ports/" + name.substr(8);
            r.stable_id = name;
            ledger->Append(r);
        }
    }
    const std::string text = ReadAll(file.Path());
    EXPECT_NE(text.find(R"("stable_id":"virtual:unit\\xff")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("stable_id":"virtual:unit\\\\xff")"), std::string::npos) << text;
    EXPECT_NE(text.find("\"stable_id\":\"virtual:unit\xc3\xa9\""), std::string::npos) << text;
    const Scanned s = ScanAll(file.Path());
    ASSERT_EQ(s.records.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(s.records[i].stable_id, names[i]);
        EXPECT_EQ(s.records[i].port, "/run/ports/" + names[i].substr(8));
    }
}

}  // namespace
}  // namespace tovra
