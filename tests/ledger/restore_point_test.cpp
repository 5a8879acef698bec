// Which write restore undoes, and which record diff's FILE#N names, from records as a
// ledger holds them: whole ones from before the stages, and staged ones with or without
// their outcome.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ledger/record_lookup.h"
#include "ledger/restore_point.h"
#include "protocol/units.h"

namespace tovra {
namespace {

RecordedSettings Power(int power) {
    ModuleSettings s = InitialWindowSettings();
    s.Power = static_cast<std::uint8_t>(power);
    return {s, {kFields.begin(), kFields.end()}};
}

// Records numbered in the order given; times a minute apart from 10:00Z.
class Ledger {
  public:
    // A write in one record, as older ledgers hold them. after 0: none read back.
    Ledger& Whole(int before, int after, const std::string& command = "write",
                  const std::string& id = "usb:a") {
        LedgerRecord r = Next(Stage::Whole, command, id);
        r.write_sent = true;
        r.result = "ok";
        r.before = Power(before);
        if (after != 0) {
            r.after = Power(after);
        }
        records_.push_back(r);
        return *this;
    }
    Ledger& Before(const std::string& attempt, int before, int intended,
                   const std::string& command = "write") {
        LedgerRecord r = Next(Stage::Before, command, "usb:a");
        r.attempt = attempt;
        r.before = Power(before);
        r.intended = Power(intended);
        records_.push_back(r);
        return *this;
    }
    Ledger& Outcome(const std::string& attempt, int after, const std::string& result = "ok",
                    bool sent = true) {
        LedgerRecord r = Next(Stage::Outcome, "write", "usb:a");
        r.attempt = attempt;
        r.write_sent = sent;
        r.result = result;
        if (after != 0) {
            r.after = Power(after);
        }
        records_.push_back(r);
        return *this;
    }
    const std::vector<LedgerRecord>& Records() const { return records_; }

  private:
    LedgerRecord Next(Stage stage, const std::string& command, const std::string& id) {
        LedgerRecord r;
        r.number = records_.size() + 1;
        r.stage = stage;
        r.command = command;
        r.stable_id = id;
        r.instant = Instant(std::chrono::seconds(1740823200 + 60 * (records_.size())));
        r.time = "time of #" + std::to_string(r.number);
        return r;
    }
    std::vector<LedgerRecord> records_;
};

struct PointCase {
    std::string name;
    Ledger ledger;
    std::optional<std::string> at;  // an instant
    unsigned nth = 1;
    std::uint64_t number;  // of the record found; 0: none
    std::string outcome = "ok";
    bool before_unreadable = false;
};

void PrintTo(const PointCase& c, std::ostream* os) {
    *os << c.name;
}

class RestorePoints : public ::testing::TestWithParam<PointCase> {};

TEST_P(RestorePoints, AreTheNewestWriteThatChangedSomething) {
    const PointCase& c = GetParam();
    RestoreQuery query{"usb:a", std::nullopt, c.nth};
    if (c.at) {
        query.at = ParseInstant(*c.at);
        ASSERT_TRUE(query.at.has_value());
    }
    RestorePointFinder finder(query);
    for (const LedgerRecord& r : c.ledger.Records()) {
        finder.See(r);
    }
    const auto found = finder.Found();
    if (c.number == 0) {
        EXPECT_FALSE(found.has_value()) << found->number;
        return;
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->number, c.number);
    EXPECT_EQ(found->outcome, c.outcome);
    EXPECT_EQ(found->before_unreadable, c.before_unreadable);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RestorePoints,
    ::testing::Values(
        PointCase{"newest_whole", Ledger().Whole(3, 5).Whole(5, 6), {}, 1, 2},
        PointCase{"another_module_and_restores_do_not_count",
                  Ledger().Whole(3, 5).Whole(5, 6, "write", "usb:b").Whole(5, 3, "restore"),
                  {},
                  1,
                  1},
        PointCase{
            "a_write_that_changed_nothing_is_none", Ledger().Whole(3, 5).Whole(5, 5), {}, 1, 1},
        PointCase{"staged", Ledger().Before("a", 3, 5).Outcome("a", 5), {}, 1, 1},
        PointCase{"staged_and_unchanged",
                  Ledger().Whole(3, 5).Before("a", 5, 5).Outcome("a", 5),
                  {},
                  1,
                  1},
        // kill -9 between the Write All and its outcome: its settings from before count.
        PointCase{
            "outcome_unknown", Ledger().Whole(3, 5).Before("a", 5, 6), {}, 1, 2, "outcome unknown"},
        PointCase{"no_reply_counts_by_what_it_carried",
                  Ledger().Whole(3, 5).Before("a", 5, 6).Outcome("a", 0, "no reply"),
                  {},
                  1,
                  2,
                  "no reply"},
        // Stopped while its settings from before were being stored: nothing was sent.
        PointCase{"an_attempt_stopped_before_its_write_is_none",
                  Ledger().Whole(3, 5).Before("a", 5, 6).Outcome("a", 0, "interrupted", false),
                  {},
                  1,
                  1},
        // Its Before record (2) was damaged: the write is found, not the older one.
        PointCase{"a_sent_write_whose_before_is_unreadable",
                  Ledger().Whole(3, 5).Outcome("a", 6),
                  {},
                  1,
                  2,
                  "ok",
                  true},
        PointCase{"an_unreadable_one_after_at_is_passed_over", Ledger().Whole(3, 5).Outcome("a", 6),
                  "2025-03-01T10:00:30Z", 1, 1},
        PointCase{"outcomes_out_of_order",
                  Ledger().Before("a", 3, 5).Before("b", 5, 6).Outcome("b", 6).Outcome("a", 5),
                  {},
                  1,
                  2},
        PointCase{"at_an_instant", Ledger().Whole(3, 5).Whole(5, 6), "2025-03-01T10:00:30Z", 1, 1},
        PointCase{"at_with_an_offset", Ledger().Whole(3, 5).Whole(5, 6),
                  "2025-03-01T11:01:00+01:00", 1, 2},
        PointCase{"at_before_any", Ledger().Whole(3, 5), "2025-03-01T09:59:59.999Z", 1, 0},
        PointCase{"at_exactly", Ledger().Whole(3, 5).Whole(5, 6), "2025-03-01T10:01:00.000000Z", 1,
                  2},
        PointCase{"second_newest", Ledger().Whole(3, 5).Whole(5, 5).Whole(5, 6), {}, 2, 1},
        PointCase{"not_that_many", Ledger().Whole(3, 5), {}, 2, 0}),
    [](const auto& info) { return info.param.name; });

// FILE#N: any record of an attempt names all of it, with the time of its settings from before
// and its outcome's result, as restore cites them.
TEST(AttemptLookup, FindsBothSidesOfAnAttemptFromAnyOfItsRecords) {
    const Ledger ledger = Ledger()
                              .Before("a", 3, 5)
                              .Before("b", 4, 6)
                              .Outcome("b", 6, "failed")
                              .Outcome("a", 5)
                              .Whole(5, 7);
    struct Case {
        std::uint64_t number;
        int before, after;            // 0: none
        std::uint64_t before_record;  // whose time is cited; 0: none
        std::string result;
    };
    for (const Case& c :
         {Case{1, 3, 5, 1, "ok"}, Case{2, 4, 6, 2, "failed"}, Case{3, 4, 6, 2, "failed"},
          Case{4, 3, 5, 1, "ok"}, Case{5, 5, 7, 5, "ok"}, Case{9, 0, 0, 0, ""}}) {
        AttemptLookup lookup(c.number);
        for (const LedgerRecord& r : ledger.Records()) {
            lookup.See(r);
        }
        const AttemptSettings& found = lookup.Result();
        EXPECT_EQ(found.found, c.before != 0) << c.number;
        EXPECT_EQ(found.before ? found.before->settings.Power : 0, c.before) << c.number;
        EXPECT_EQ(found.after ? found.after->settings.Power : 0, c.after) << c.number;
        EXPECT_EQ(found.time,
                  c.before_record == 0 ? "" : "time of #" + std::to_string(c.before_record))
            << c.number;
        EXPECT_EQ(found.result, c.result) << c.number;
    }
}

}  // namespace
}  // namespace tovra
