// The channel's shared logic over a scripted port, handed to the channel as its transport:
// call order, chunking, partial-write accounting, the retry bound, the reader's start and
// stop, transports picked by scheme, and a teardown while bytes arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "tests/serial/fake_port.h"
#include "tests/serial/recording_channel.h"
#include "tests/serial/wait_until.h"

namespace tovra {
namespace {

using namespace std::chrono_literals;
using test::FakePort;
using test::RecordingChannel;
using test::WaitUntil;
using Outcome = FakePort::Outcome;
using Calls = std::vector<std::string>;

// Each byte is (i * 7 + i / 256) cut to 8 bits, so neighbours always differ by 7 or 8 and are
// never equal. For example, i = 0, 1, 2 give 0, 7, 14, and i = 256 gives 1792 + 1 = 1793, which is
// 1 mod 256. A byte that is repeated or skipped therefore shows up when the data is compared with
// the wire.
std::vector<std::uint8_t> Pattern(std::size_t n) {
    std::vector<std::uint8_t> data(n);
    for (std::size_t i = 0; i < n; ++i) {
        data[i] = static_cast<std::uint8_t>(i * 7 + i / 256);  // no two neighbours alike
    }
    return data;
}

// Matches a whole recorded call, so "chunk 1" does not match "chunk 1024".
bool Contains(const Calls& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Position of call in calls, or calls.size() when missing.
std::size_t IndexOf(const Calls& calls, const std::string& call) {
    // A missing call gets index calls.size(). A missing entry can never come before a present one,
    // so the EXPECT_LT ordering checks below fail when either call was never recorded.
    return static_cast<std::size_t>(std::find(calls.begin(), calls.end(), call) - calls.begin());
}

// Parity shows in the recorded configure call as a number: None is 0, Odd is 1 and Even is 2, as
// the tests below show.
TEST(ChannelLogic, OpenConfiguresStartsTheReaderAndCloseJoinsItBeforeReleasing) {
    FakePort port("A");
    RecordingChannel channel(test::FakeTransports());
    ASSERT_TRUE(channel.Open("A", 9600, Parity::Odd));
    // "loop-start" is recorded on the reader thread, so Open may return before it appears.
    // Comparing the calls without waiting would be racy.
    ASSERT_TRUE(WaitUntil([&] { return Contains(port.Calls(), "loop-start"); }));
    EXPECT_EQ(port.Calls(), (Calls{"open", "configure 9600 1", "prepare", "loop-start"}));

    channel.Close();
    const Calls calls = port.Calls();
    // Four calls come from Open and four from Close. The order signal, loop-end, release, close
    // means Close wakes the reader and waits for it to leave its loop before any handle is
    // released or closed.
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(Calls(calls.begin() + 4, calls.end()),
              (Calls{"signal", "loop-end", "release", "close"}));
    EXPECT_FALSE(channel.IsOpen());
}

TEST(ChannelLogic, AReaderSlowToStopIsStillJoinedBeforeTheHandlesGo) {
    FakePort port("A");
    port.stop_delay = 400ms;  // longer than the 200 ms grace
    RecordingChannel channel(test::FakeTransports());
    ASSERT_TRUE(channel.Open("A", 9600, Parity::None));
    ASSERT_TRUE(WaitUntil([&] { return Contains(port.Calls(), "loop-start"); }));
    channel.Close();
    const Calls calls = port.Calls();
    // The reader leaves its loop only after the grace has passed, yet release and close must still
    // come after it.
    EXPECT_LT(IndexOf(calls, "loop-end"), IndexOf(calls, "release"));
    EXPECT_LT(IndexOf(calls, "release"), IndexOf(calls, "close"));
}

TEST(ChannelLogic, AFailedOpenStepLeavesTheChannelClosed) {
    // Each case fails one step. The expected calls show what is undone: a failed open touches
    // nothing more, a failed configure only closes, and a failed reader setup releases, then
    // closes.
    const struct {
        const char* what;
        bool open_ok, configure_ok, prepare_ok;
        Calls calls;
        SerialErrorKind kind;
    } cases[] = {
        {"open", false, true, true, {"open"}, SerialErrorKind::Busy},
        {"configure",
         true,
         false,
         true,
         {"open", "configure 9600 0", "close"},
         SerialErrorKind::UnsupportedSetting},
        // A port that cannot receive is reported, not left open looking healthy.
        {"reader",
         true,
         true,
         false,
         {"open", "configure 9600 0", "prepare", "release", "close"},
         SerialErrorKind::IoError},
    };
    for (const auto& c : cases) {
        FakePort port("A");
        port.open_ok = c.open_ok;
        port.configure_ok = c.configure_ok;
        port.prepare_ok = c.prepare_ok;
        RecordingChannel channel(test::FakeTransports());
        EXPECT_FALSE(channel.OpenPort("A", 9600, Parity::None)) << c.what;
        EXPECT_FALSE(channel.IsOpen()) << c.what;
        EXPECT_EQ(port.Calls(), c.calls) << c.what;
        EXPECT_EQ(channel.LastError().kind, c.kind) << c.what;
    }
    // A name with no FakePort behind it fails before any port is touched.
    RecordingChannel channel(test::FakeTransports());
    EXPECT_FALSE(channel.Open("nowhere", 9600, Parity::None));
    EXPECT_EQ(channel.LastError().kind, SerialErrorKind::NotFound);
}

TEST(ChannelLogic, OpenOnTheSameNameOnlyReconfigures) {
    FakePort a("A");
    FakePort b("B");
    RecordingChannel channel(test::FakeTransports());
    ASSERT_TRUE(channel.Open("A", 9600, Parity::None));
    ASSERT_TRUE(WaitUntil([&] { return Contains(a.Calls(), "loop-start"); }));
    // Reopening the name that is already open only adds a configure call: no second open, prepare
    // or reader start.
    ASSERT_TRUE(channel.Open("A", 115200, Parity::Even));
    EXPECT_EQ(a.Calls(),
              (Calls{"open", "configure 9600 0", "prepare", "loop-start", "configure 115200 2"}));

    // A different name closes the old port before opening the new one.
    ASSERT_TRUE(channel.Open("B", 1200, Parity::Odd));
    EXPECT_TRUE(Contains(a.Calls(), "close"));
    EXPECT_EQ(b.Calls().front(), "open");
    EXPECT_EQ(channel.PortName(), "B");
}

TEST(ChannelLogic, OpenAfterTheDeviceWentAwayReopensInFull) {
    FakePort port("A");
    RecordingChannel channel(test::FakeTransports());
    ASSERT_TRUE(channel.Open("A", 9600, Parity::None));
    // Lose makes the reader meet a lost port, which it reports through PortLostCount.
    port.Lose();
    ASSERT_TRUE(WaitUntil([&] { return channel.PortLostCount() > 0; }));
    {
        // The lock is needed because the port's fields are read on the reader thread at the same
        // time.
        std::lock_guard lock(port.mutex);
        port.lost = false;  // plugged in again
    }
    // After a loss, the same name is opened in full again, so "open" appears twice. The injected
    // bytes then prove that a new reader is running.
    ASSERT_TRUE(channel.Open("A", 9600, Parity::None));
    const Calls calls = port.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "open"), 2);
    port.Inject({1, 2, 3});
    EXPECT_TRUE(WaitUntil([&] { return channel.ByteCount() == 3; }));
}

TEST(ChannelLogic, WriteGoesOutInChunksOfAtMost1024) {
    FakePort port("A");
    RecordingChannel channel(test::FakeTransports());
    ASSERT_TRUE(channel.Open("A", 9600, Parity::None));
    // 2500 = 1024 + 1024 + 452, so it needs two full chunks and one short one.
    const std::vector<std::uint8_t> data = Pattern(2500);
    ASSERT_TRUE(channel.Write(data.data(), data.size()));
    Calls chunks;
    for (const std::string& call : port.Calls()) {
        // rfind with position 0 only matches at the start, so this is a prefix test for "chunk".
        if (call.rfind("chunk", 0) == 0) {
            chunks.push_back(call);
        }
    }
    EXPECT_EQ(chunks, (Calls{"chunk 1024", "chunk 1024", "chunk 452"}));
    EXPECT_EQ(port.Wire(), data);
}

// The cases show that an attempt moving no bytes counts toward a bound of three, whether it timed
// out, failed or returned Ok. Attempts that move bytes keep the write going: the slow line makes
// four time-outs of 10 bytes each, then a fifth attempt sends the last 10. A lost device stops the
// write after one attempt, even though it moved 4 bytes. In the first case, two scripted attempts
// move 300 bytes, and three more attempts send the other 2200.
TEST(ChannelLogic, WriteCountsPartialTransfersExactlyAndBoundsItsRetries) {
    const struct {
        const char* what;
        std::size_t length;
        std::vector<FakePort::WriteStep> script;
        bool result;
        std::size_t attempts;
    } cases[] = {
        {"partial time-out, error, then whole chunks",
         2500,
         {{Outcome::TimedOut, 300}, {Outcome::Failed, 0}},
         true,
         5},
        {"partial Ok counts what went",  // a short completion is not the whole chunk
         100,
         {{Outcome::Ok, 40}},
         true,
         2},
        {"three time-outs in a row",
         2500,
         {{Outcome::TimedOut, 0}, {Outcome::TimedOut, 0}, {Outcome::TimedOut, 0}},
         false,
         3},
        {"errors and time-outs count together",
         10,
         {{Outcome::Failed, 0}, {Outcome::TimedOut, 0}, {Outcome::Failed, 0}},
         false,
         3},
        {"two failures then success", 10, {{Outcome::TimedOut, 0}, {Outcome::Failed, 0}}, true, 3},
        {"a slow line that keeps taking bytes is not stuck",
         50,
         {{Outcome::TimedOut, 10},
          {Outcome::TimedOut, 10},
          {Outcome::TimedOut, 10},
          {Outcome::TimedOut, 10}},
         true,
         5},
        {"an Ok that moved nothing is no progress",
         10,
         {{Outcome::Ok, 0}, {Outcome::Ok, 0}, {Outcome::Ok, 0}},
         false,
         3},
        {"device gone ends at once", 10, {{Outcome::Gone, 4}}, false, 1},
    };
    // Each case gets a fresh port and channel, so scripts and recorded calls never mix between
    // cases.
    for (const auto& c : cases) {
        FakePort port("A");
        port.ScriptWrites(c.script);
        RecordingChannel channel(test::FakeTransports());
        ASSERT_TRUE(channel.Open("A", 9600, Parity::None));
        const std::vector<std::uint8_t> data = Pattern(c.length);
        EXPECT_EQ(channel.Write(data.data(), data.size()), c.result) << c.what;
        const Calls calls = port.Calls();
        // Every "chunk" call is one write attempt, whether or not it succeeded.
        const auto attempts = static_cast<std::size_t>(
            std::count_if(calls.begin(), calls.end(),
                          [](const std::string& s) { return s.rfind("chunk", 0) == 0; }));
        EXPECT_EQ(attempts, c.attempts) << c.what;
        // Nothing sent twice, nothing skipped: the wire is exactly the data, or a prefix of it.
        const std::vector<std::uint8_t> wire = port.Wire();
        // Holding the wire to a prefix of the data catches bytes sent twice after a partial
        // transfer, as well as skipped ones.
        ASSERT_LE(wire.size(), data.size()) << c.what;
        EXPECT_TRUE(std::equal(wire.begin(), wire.end(), data.begin())) << c.what;
        if (c.result) {
            EXPECT_EQ(wire.size(), data.size()) << c.what;
        } else {
            // Every failed write leaves a LastError other than None.
            EXPECT_NE(channel.LastError().kind, SerialErrorKind::None) << c.what;
        }
    }
}

// A write fails both before any Open and after Close. Closing a channel that is already closed
// still returns true.
TEST(ChannelLogic, WriteOnAClosedChannelFailsWithoutTouchingThePort) {
    FakePort port("A");
    RecordingChannel channel(test::FakeTransports());
    const std::uint8_t byte = 1;
    EXPECT_FALSE(channel.Write(&byte, 1));
    ASSERT_TRUE(channel.Open("A", 9600, Parity::None));
    channel.Close();
    EXPECT_FALSE(channel.Write(&byte, 1));
    // No "chunk 1" call was recorded, so neither refused write reached the port.
    EXPECT_FALSE(Contains(port.Calls(), "chunk 1"));
    EXPECT_TRUE(channel.Close());
}

TEST(ChannelLogic, ReaderDeliversEveryByteInOrderAndReportsALossOnce) {
    FakePort port("A");
    RecordingChannel channel(test::FakeTransports());
    ASSERT_TRUE(channel.Open("A", 9600, Parity::None));
    std::vector<std::uint8_t> expected;
    // The sizes total 1728 bytes and include exactly one full chunk. Bytes must equal their
    // concatenation in order.
    for (std::size_t size : {1u, 1024u, 3u, 700u}) {
        std::vector<std::uint8_t> piece = Pattern(size);
        expected.insert(expected.end(), piece.begin(), piece.end());
        port.Inject(std::move(piece));
    }
    ASSERT_TRUE(WaitUntil([&] { return channel.ByteCount() == expected.size(); }));
    EXPECT_EQ(channel.Bytes(), expected);

    port.Lose();
    ASSERT_TRUE(WaitUntil([&] { return channel.PortLostCount() > 0; }));
    // The loss is reported through ReaderError with the kind DeviceGone.
    EXPECT_EQ(channel.ReaderError().kind, SerialErrorKind::DeviceGone);
    channel.Close();
    // The count is still 1 after Close, so Close does not report the loss a second time.
    EXPECT_EQ(channel.PortLostCount(), 1);
    EXPECT_TRUE(Contains(port.Calls(), "close"));
}

// A write failing while the reader meets the lost port reports the write's own failure,
// and the loss stays the reader's to tell.
TEST(ChannelLogic, AFailedWriteReportsItsOwnErrorNotTheReaders) {
    FakePort port("A");
    // The third attempt fails just as the line drops. The reader then meets the loss while Write
    // is returning its own failure.
    port.ScriptWrites(
        {{Outcome::Failed, 0}, {Outcome::Failed, 0}, {Outcome::FailedAsTheLineDrops, 0}});
    RecordingChannel channel(test::FakeTransports());
    ASSERT_TRUE(channel.Open("A", 9600, Parity::None));
    EXPECT_EQ(channel.ReaderError().kind, SerialErrorKind::None);
    const std::vector<std::uint8_t> data = Pattern(10);
    EXPECT_FALSE(channel.Write(data.data(), data.size()));
    // These messages come from the scripted FakePort. The write keeps its own message even after
    // the reader records "scripted loss".
    EXPECT_EQ(channel.LastError().message, "scripted write failure");
    ASSERT_TRUE(WaitUntil([&] { return channel.PortLostCount() > 0; }));
    EXPECT_EQ(channel.ReaderError().message, "scripted loss");
    EXPECT_EQ(channel.LastError().message, "scripted write failure");

    // Opened again, the new reader starts without the old one's loss.
    {
        // Both flags are cleared so that the port looks freshly plugged in to the next reader.
        std::lock_guard lock(port.mutex);
        port.lost = false;
        port.loss_reported = false;
    }
    // A full reopen clears both the reader's error and LastError.
    ASSERT_TRUE(channel.Open("A", 9600, Parity::None));
    EXPECT_EQ(channel.ReaderError().kind, SerialErrorKind::None);
    EXPECT_EQ(channel.LastError().kind, SerialErrorKind::None);
}

// Closing from the reader's own hook is a misuse; it must not deadlock or abort.
class ClosingOnLoss : public test::RecordingHooks {
  public:
    using RecordingHooks::RecordingHooks;

  protected:
    // This hook runs on the reader thread. Close here must skip joining the thread it is running
    // on.
    void OnPortLost() override {
        RecordingHooks::OnPortLost();
        Close();
    }
};

TEST(ChannelLogic, CloseFromTheReaderHookDoesNotJoinItself) {
    FakePort port("A");
    // Channel<ClosingOnLoss> builds the channel over these hooks, just as RecordingChannel does
    // over the recording ones.
    Channel<ClosingOnLoss> channel(test::FakeTransports());
    ASSERT_TRUE(channel.Open("A", 9600, Parity::None));
    port.Lose();
    ASSERT_TRUE(WaitUntil([&] { return channel.PortLostCount() > 0; }));
    // A later Close from the test thread still succeeds and leaves the channel closed.
    EXPECT_TRUE(channel.Close());
    EXPECT_FALSE(channel.IsOpen());
}

TEST(ChannelLogic, TheNamesSchemePicksTheTransport) {
    FakePort local("A");
    FakePort remote("fake://B");
    const auto made = std::make_shared<std::vector<std::string>>();
    RecordingChannel channel(test::FakeTransports(made));
    ASSERT_TRUE(channel.Open("fake://B", 9600, Parity::None));
    EXPECT_EQ(*made, (Calls{"fake"}));
    ASSERT_TRUE(channel.Open("A", 9600, Parity::None));
    ASSERT_TRUE(channel.Open("fake://B", 9600, Parity::None));
    EXPECT_EQ(*made, (Calls{"fake", ""})) << "each transport is made once and kept";

    // An unknown scheme gives NotFound, and the message lists the schemes that are known.
    EXPECT_FALSE(channel.Open("telnet://host:23", 9600, Parity::None));
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_EQ(channel.LastError().kind, SerialErrorKind::NotFound);
    EXPECT_NE(channel.LastError().message.find("telnet:// is not one of fake://"),
              std::string::npos)
        << channel.LastError().message;
}

TEST(ChannelLogic, StopOpeningRefusesEveryLaterOpen) {
    FakePort port("A");
    RecordingChannel channel(test::FakeTransports());
    ASSERT_TRUE(channel.Open("A", 9600, Parity::None));
    // StopOpening leaves the current port open and only refuses later opens.
    channel.StopOpening();
    EXPECT_TRUE(channel.IsOpen()) << "an open port is not affected";
    channel.Close();
    EXPECT_FALSE(channel.Open("A", 9600, Parity::None));
    EXPECT_NE(channel.LastError().message.find("was stopped"), std::string::npos);
}

// Hooks whose state dies with them: a reader still delivering while they are destroyed
// would write into freed memory, and call OnByte on an object whose virtual table is being
// reset. ThreadSanitizer reports either; Channel<T> must make both impossible.
class CountingHooks : public CXSerial {
  public:
    // The Construction is passed straight to CXSerial.
    explicit CountingHooks(const Construction& made) : CXSerial(made) {}

  protected:
    // Any byte value is a valid index into the 256 counters.
    void OnByte(unsigned char b) override { ++seen_[b]; }

  private:
    // These counters die with the hooks object, so a delivery during teardown would touch freed
    // memory.
    std::vector<std::uint64_t> seen_ = std::vector<std::uint64_t>(256);
};

TEST(ChannelTeardown, DestroyingAChannelWhileBytesArriveEndsTheReaderFirst) {
    // Twenty rounds make it more likely that destruction lands while the reader is in the middle
    // of a block.
    for (int round = 0; round < 20; ++round) {
        FakePort port("A");
        auto channel = std::make_unique<Channel<CountingHooks>>(test::FakeTransports());
        ASSERT_TRUE(channel->Open("A", 9600, Parity::None));
        // Two blocks of 262144 bytes each keep the reader busy while the channel is destroyed.
        port.Inject(std::vector<std::uint8_t>(256 * 1024, 0x55));
        port.Inject(std::vector<std::uint8_t>(256 * 1024, 0xAA));
        // The reader counts a block before it hands its bytes on: it is delivering now.
        ASSERT_TRUE(WaitUntil([&] { return channel->BytesReceived() > 0; }));
        // Destroying the channel here, while bytes are still being delivered, must end the reader
        // before the port is closed.
        channel.reset();
        const Calls calls = port.Calls();
        // "loop-end" before "close" shows that the reader had left its loop before the handle
        // went.
        EXPECT_LT(IndexOf(calls, "loop-end"), IndexOf(calls, "close"));
    }
}

}  // namespace
}  // namespace tovra
