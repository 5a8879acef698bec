// The ledger file: whole lines only, torn lines passed over, lookups of the last write,
// and the node ids a provisioning run hands out from it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fleet/append_file.h"
#include "fleet/ledger.h"
#include "fleet/ledger_lookup.h"
#include "fleet/node_id_plan.h"
#include "support/temp_path.h"

namespace tovra {
namespace {

// Binary mode keeps the bytes exactly as written, so newline checks see what is on disk.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A ledger file made of the given text, removed at the end.
class LedgerFile {
  public:
    // Written in binary so the given text, including a missing final newline, reaches the file
    // unchanged.
    explicit LedgerFile(const std::string& text) : path_(testing::UniqueTempPath("ledger.jsonl")) {
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~LedgerFile() { std::remove(path_.c_str()); }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

TEST(LedgerFile, ATornLastLineIsPassedOverWithAWarning) {
    const LedgerFile file("{\"n\":1}\n{\"n\":2}\n{\"n\":3,\"before\":{\"pow");
    const LedgerContents c = ReadLedger(file.Path());
    ASSERT_EQ(c.entries.size(), 2u);
    EXPECT_EQ(c.entries[1].number, 2u);
    EXPECT_EQ(c.entries[1].record["n"], 2);
    ASSERT_EQ(c.warnings.size(), 1u);
    EXPECT_NE(c.warnings[0].find(":3: passing over a partial last line"), std::string::npos)
        << c.warnings[0];
}

TEST(LedgerFile, LinesThatAreNotRecordsArePassedOverAndNumbersStayLineNumbers) {
    // Three lines are not records (blank, a JSON array, not JSON) but only two warnings are
    // expected; the second entry keeps its file line number, 5, not its position 2.
    const LedgerFile file("{\"n\":1}\n\n[1,2]\nnot json\n{\"n\":5}\n");
    const LedgerContents c = ReadLedger(file.Path());
    ASSERT_EQ(c.entries.size(), 2u);
    EXPECT_EQ(c.entries[1].number, 5u);
    EXPECT_EQ(c.warnings.size(), 2u);
}

TEST(LedgerFile, AMissingLedgerIsEmpty) {
    const LedgerContents c = ReadLedger(testing::UniqueTempPath("never-written.jsonl"));
    EXPECT_TRUE(c.entries.empty());
    EXPECT_TRUE(c.warnings.empty());
}

// The file ends without a newline after a torn record.
TEST(LedgerFile, AnAppendAfterATornLineStaysALineOfItsOwn) {
    const LedgerFile file("{\"n\":1}\n{\"n\":2,\"cut");
    AppendFile out;
    ASSERT_TRUE(out.Open(file.Path())) << out.Error();
    ASSERT_TRUE(out.Append("{\"n\":3}\n"));
    ASSERT_TRUE(out.Append("{\"n\":4}\n"));
    // A newline is added after the torn text before the first append and not before the second, so
    // no record is glued onto the torn one.
    EXPECT_EQ(ReadAll(file.Path()), "{\"n\":1}\n{\"n\":2,\"cut\n{\"n\":3}\n{\"n\":4}\n");
    const LedgerContents c = ReadLedger(file.Path());
    // The torn line is now complete but still not valid JSON, so it is passed over and entries
    // n=1, 3 and 4 remain.
    ASSERT_EQ(c.entries.size(), 3u);
    EXPECT_EQ(c.entries[2].record["n"], 4);
}

// Open must create the missing state/tovra-rf directories itself.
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
    // sys_days plus milliseconds gives a millisecond time point, cast to the clock's own duration;
    // 7 ms must print as .007 with a Z suffix.
    EXPECT_EQ(UtcTimestamp(time_point_cast<system_clock::duration>(t)), "2025-03-01T10:04:05.007Z");
}

// --- the last write of a module ---

std::string Record(const std::string& time, const std::string& id, const std::string& command,
                   bool sent, int power) {
    // One JSONL record; before.power serves only as a marker telling which record a lookup
    // returned.
    return R"({"time":")" + time + R"(","stable_id":")" + id + R"(","command":")" + command +
           R"(","write_sent":)" + (sent ? "true" : "false") + R"(,"before":{"power":)" +
           std::to_string(power) + "}}\n";
}

struct LookupCase {
    std::string name;
    // Empty for the latest, a date prefix, or a full timestamp.
    std::string at;
    int power;  // of the record found; 0: none
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const LookupCase& c, std::ostream* os) {
    *os << c.name;
}

class LastWrite : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LastWrite, IsFoundByStableIdAndTime) {
    // For usb:a: a sent write (1), a provision (3), a write never sent (4) and a restore (5);
    // usb:b's record (2) must never match.
    const LedgerFile file(Record("2025-03-01T09:00:00.000Z", "usb:a", "write", true, 1) +
                          Record("2025-03-01T10:00:00.000Z", "usb:b", "write", true, 2) +
                          Record("2025-03-02T08:00:00.000Z", "usb:a", "provision", true, 3) +
                          Record("2025-03-02T09:00:00.000Z", "usb:a", "write", false, 4) +
                          Record("2025-03-03T09:00:00.000Z", "usb:a", "restore", true, 5));
    const LedgerContents c = ReadLedger(file.Path());
    const LedgerEntry* e = LastWriteOf(c, "usb:a", GetParam().at);
    if (GetParam().power == 0) {
        EXPECT_EQ(e, nullptr);
        return;
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->record["before"]["power"], GetParam().power);
}

// Expected outcomes: a day bound covers records on that day; a full time matches a record at
// exactly that time; "2025-02" precedes every record.
INSTANTIATE_TEST_SUITE_P(Table, LastWrite,
                         ::testing::Values(
                             // Neither the write that was never sent nor the restore counts.
                             LookupCase{"latest", "", 3}, LookupCase{"at_a_day", "2025-03-01", 1},
                             LookupCase{"at_a_full_time", "2025-03-02T08:00:00.000Z", 3},
                             LookupCase{"before_any", "2025-02", 0}),
                         [](const auto& info) { return info.param.name; });

// --- node ids ---

std::string Given(const std::string& command, int node_id, bool sent) {
    // A minimal record carrying only what NodeIdPlan reads from the ledger.
    return R"({"command":")" + command + R"(","node_id":)" + std::to_string(node_id) +
           R"(,"write_sent":)" + (sent ? "true" : "false") + "}\n";
}

struct NodeIdCase {
    std::string name;
    std::uint16_t start;
    std::uint16_t step;
    std::string ledger;
    bool reuse;
    // One value per Take call, in order.
    std::vector<int> expected;  // -1: none left
};

void PrintTo(const NodeIdCase& c, std::ostream* os) {
    *os << c.name;
}

class NodeIds : public ::testing::TestWithParam<NodeIdCase> {};

TEST_P(NodeIds, ContinueTheLedgerAndNeverRepeat) {
    const NodeIdCase& c = GetParam();
    const LedgerFile file(c.ledger);
    // The ledger is passed to the plan only when reuse is off; with reuse the plan ignores it and
    // starts over.
    const LedgerContents contents = ReadLedger(file.Path());
    // 3338 can never be sent (it puts 0D 0A into the frame).
    NodeIdPlan plan(c.start, c.step, c.reuse ? nullptr : &contents,
                    [](std::uint16_t id) { return id != 3338; });
    std::vector<int> got;
    // Take is called exactly as many times as there are expected values; an empty result is
    // recorded as -1.
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        const auto id = plan.Take();
        got.push_back(id ? *id : -1);
    }
    EXPECT_EQ(got, c.expected);
}

// The plan continues after the highest id any sent record used (110 and 120 give 130), a start
// above that wins, and 65530 plus 5 reaches 65535 with nothing after it.
INSTANTIATE_TEST_SUITE_P(
    Table, NodeIds,
    ::testing::Values(
        NodeIdCase{"fresh", 100, 10, "", false, {100, 110, 120}},
        NodeIdCase{"continues_after_the_last_provisioned",
                   100,
                   10,
                   Given("provision", 100, true) + Given("provision", 110, true),
                   false,
                   {120, 130}},
        NodeIdCase{"skips_ids_any_write_sent",
                   100,
                   10,
                   Given("provision", 110, true) + Given("write", 120, true),
                   false,
                   {130, 140}},
        NodeIdCase{"attempts_never_sent_do_not_count",
                   100,
                   10,
                   Given("provision", 100, true) + Given("provision", 110, false),
                   false,
                   {110, 120}},
        NodeIdCase{"a_later_start_wins", 500, 10, Given("provision", 110, true), false, {500, 510}},
        NodeIdCase{"reuse_starts_over",
                   100,
                   10,
                   Given("provision", 100, true) + Given("provision", 110, true),
                   true,
                   {100, 110}},
        NodeIdCase{"passes_over_unsendable", 3337, 1, "", false, {3337, 3339}},
        NodeIdCase{"runs_out_at_65535", 65530, 5, "", false, {65530, 65535, -1}}),
    [](const auto& info) { return info.param.name; });

TEST(NodeIds, AReturnedIdGoesOutAgainFirst) {
    NodeIdPlan plan(100, 10, nullptr, {});
    EXPECT_EQ(plan.Take(), 100);
    EXPECT_EQ(plan.Take(), 110);
    // A returned id goes to the front: Peek shows it without taking it, and once it is taken again
    // the plan resumes at 120.
    plan.Return(100);
    EXPECT_EQ(plan.Peek(), 100);
    EXPECT_EQ(plan.Take(), 100);
    EXPECT_EQ(plan.Take(), 120);
}

}  // namespace
}  // namespace tovra
