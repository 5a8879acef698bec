// What a link test counts from the times its messages were sent and heard.
#include <gtest/gtest.h>

#include "radio/link_tally.h"

namespace tovra::radio {
namespace {

using std::chrono::milliseconds;

// Sends `count` messages 100 ms apart.
LinkTally Sent(std::uint16_t count) {
    LinkTally t;
    for (std::uint16_t i = 0; i < count; ++i) {
        t.Sent(i, milliseconds(100 * i));
    }
    return t;
}

TEST(LinkTally, LostIsWhatNeverArrivedIntact) {
    LinkTally t = Sent(10);
    for (std::uint16_t i : {0, 1, 4, 8}) {
        t.Heard(i, milliseconds(100 * i + 40));
    }
    t.HeardBroken();
    const LinkSummary s = t.Summary();
    EXPECT_EQ(s.sent, 10u);
    EXPECT_EQ(s.received, 4u);
    EXPECT_EQ(s.lost, 6u);
    EXPECT_EQ(s.sent, s.received + s.lost);
    EXPECT_EQ(s.corrupted, 1u);
    EXPECT_EQ(s.longest_loss_run, 3u) << "5, 6, 7";
    EXPECT_DOUBLE_EQ(s.LossPercent(), 60.0);
}

TEST(LinkTally, DuplicatesAndLateArrivalsAreCountedOnce) {
    LinkTally t = Sent(4);
    t.Heard(0, milliseconds(40));
    t.Heard(2, milliseconds(240));
    t.Heard(1, milliseconds(250));  // after 2: out of order
    t.Heard(2, milliseconds(260));  // again
    t.Heard(3, milliseconds(340));
    t.Heard(9, milliseconds(400));  // never sent: from an earlier run
    const LinkSummary s = t.Summary();
    EXPECT_EQ(s.received, 4u);
    EXPECT_EQ(s.lost, 0u);
    EXPECT_EQ(s.duplicated, 1u);
    EXPECT_EQ(s.out_of_order, 1u);
    EXPECT_TRUE(t.Messages()[1].out_of_order);
    EXPECT_EQ(t.Messages()[2].copies, 2u);
}

TEST(LinkTally, LatencyFiguresAreNearestRanks) {
    LinkTally t = Sent(20);
    for (std::uint16_t i = 0; i < 20; ++i) {
        t.Heard(i, milliseconds(100 * i + 41 + i));  // 41 ... 60 ms
    }
    const auto l = t.Summary().latency;
    ASSERT_TRUE(l);
    EXPECT_DOUBLE_EQ(l->min_ms, 41.0);
    EXPECT_DOUBLE_EQ(l->median_ms, 50.0);  // the 10th of 20
    EXPECT_DOUBLE_EQ(l->p95_ms, 59.0);     // the 19th
    EXPECT_DOUBLE_EQ(l->max_ms, 60.0);
}

TEST(LinkTally, NothingArrivedHasNoLatency) {
    const LinkSummary s = Sent(3).Summary();
    EXPECT_EQ(s.lost, 3u);
    EXPECT_EQ(s.longest_loss_run, 3u);
    EXPECT_FALSE(s.latency);
}

TEST(LinkTally, DirectionsTogether) {
    LinkTally a = Sent(2);
    LinkTally b = Sent(2);
    a.Heard(0, milliseconds(10));
    a.Heard(1, milliseconds(130));
    b.Heard(1, milliseconds(120));
    const LinkSummary s = Summarize({&a, &b});
    EXPECT_EQ(s.sent, 4u);
    EXPECT_EQ(s.received, 3u);
    EXPECT_EQ(s.longest_loss_run, 1u);
    ASSERT_TRUE(s.latency);
    EXPECT_DOUBLE_EQ(s.latency->max_ms, 30.0);
}

}  // namespace
}  // namespace tovra::radio
