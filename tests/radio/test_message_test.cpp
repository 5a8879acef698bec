// The link test's messages: what they may hold, and finding them in a stream however it is
// cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "radio/test_message.h"

namespace tovra::radio {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Text(const std::string& s) {
    return {s.begin(), s.end()};
}

// No module may take a message, or a run of them, for a request frame: no byte of any
// message is 0xAF, 0x0D or 0x0A (every one is printable ASCII), and only the first is the
// marker. Every sequence number with every size.
TEST(TestMessage, NoMessageHoldsAFrameByteAndOnlyItsFirstIsTheMarker) {
    for (std::size_t size = kSmallestMessage; size <= kLargestMessage; ++size) {
        for (unsigned sequence = 0; sequence <= 0xFFFF; ++sequence) {
            const Bytes m = EncodeTestMessage(static_cast<std::uint16_t>(sequence), size);
            const bool fine = m.size() == size && m[0] == kMessageMarker &&
                              std::all_of(m.begin() + 1, m.end(), [](std::uint8_t b) {
                                  return b > 0x20 && b < 0x7F && b != kMessageMarker;
                              });
            if (!fine) {
                FAIL() << "sequence " << sequence << " size " << size;
            }
        }
    }
}

TEST(TestMessage, SizesOutsideTheRangeAreRefused) {
    EXPECT_THROW(EncodeTestMessage(0, kSmallestMessage - 1), std::invalid_argument);
    EXPECT_THROW(EncodeTestMessage(0, kLargestMessage + 1), std::invalid_argument);
}

TEST(TestMessage, LayoutIsMarkerSequenceLengthBodyChecksum) {
    const Bytes m = EncodeTestMessage(0x12AB, 12);
    EXPECT_EQ(std::string(m.begin(), m.begin() + 7), "<12AB0C");
    EXPECT_EQ(std::string(m.begin() + 7, m.begin() + 10), "vwx");  // 0x12AB = 4779, % 26 = 21
}

// What the receiver reports for a stream: "G<n>" a good message, "B" a broken one.
std::string Feed(TestMessageReceiver& rx, const Bytes& bytes) {
    std::string seen;
    for (const std::uint8_t b : bytes) {
        if (const auto o = rx.OnByte(b)) {
            seen += o->kind == MessageOutcome::Kind::Good ? "G" + std::to_string(o->sequence) + " "
                                                          : std::string("B ");
        }
    }
    return seen;
}

struct StreamCase {
    const char* name;
    Bytes stream;
    std::string expected;  // outcomes, then "B " from Finish if a message is left open
};

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

Bytes Changed(Bytes m, std::size_t at, std::uint8_t to) {
    m[at] = to;
    return m;
}

// Another hex digit in place of the one at `at`.
Bytes OtherDigit(Bytes m, std::size_t at) {
    m[at] = m[at] == '0' ? '1' : '0';
    return m;
}

Bytes Cut(Bytes m, std::size_t keep) {
    m.resize(keep);
    return m;
}

const std::vector<StreamCase>& Cases() {
    static const std::vector<StreamCase> cases{
        {"one", EncodeTestMessage(7, 16), "G7 "},
        {"smallest and largest", Join({EncodeTestMessage(1, 9), EncodeTestMessage(2, 255)}),
         "G1 G2 "},
        {"back to back", Join({EncodeTestMessage(0, 16), EncodeTestMessage(1, 16)}), "G0 G1 "},
        {"stray bytes around",
         Join({Text("xx\r\n"), Bytes{0xAF, 0xAF, 0x00}, EncodeTestMessage(3, 20), Text("zz")}),
         "G3 "},
        {"a body byte changed", Changed(EncodeTestMessage(4, 16), 9, 'A'), "B "},
        {"the checksum changed", OtherDigit(EncodeTestMessage(4, 16), 15), "B "},
        {"the sequence changed", OtherDigit(EncodeTestMessage(4, 16), 4), "B "},
        {"a byte no message holds", Changed(EncodeTestMessage(4, 16), 2, 0xAF), "B "},
        {"the length too small", Changed(EncodeTestMessage(4, 16), 5, '0'), "B "},
        {"the length changed", Changed(EncodeTestMessage(4, 16), 6, '2'), "B "},
        {"the rest lost, the next one whole",
         Join({Cut(EncodeTestMessage(5, 16), 10), EncodeTestMessage(6, 16)}), "B G6 "},
        {"the end lost", Cut(EncodeTestMessage(5, 16), 12), "B "},
        {"a marker alone", Text("<"), "B "},
    };
    return cases;
}

std::string Finished(TestMessageReceiver& rx) {
    return rx.Finish() ? "B " : "";
}

TEST(TestMessageReceiver, FedWhole) {
    for (const StreamCase& c : Cases()) {
        TestMessageReceiver rx;
        std::string seen = Feed(rx, c.stream);
        seen += Finished(rx);
        EXPECT_EQ(seen, c.expected) << c.name;
    }
}

TEST(TestMessageReceiver, FedByteByByte) {
    for (const StreamCase& c : Cases()) {
        TestMessageReceiver rx;
        std::string seen;
        for (const std::uint8_t b : c.stream) {
            seen += Feed(rx, {b});
        }
        seen += Finished(rx);
        EXPECT_EQ(seen, c.expected) << c.name;
    }
}

TEST(TestMessageReceiver, SplitAtEveryPoint) {
    for (const StreamCase& c : Cases()) {
        for (std::size_t at = 0; at <= c.stream.size(); ++at) {
            TestMessageReceiver rx;
            std::string seen = Feed(rx, Bytes(c.stream.begin(), c.stream.begin() + at));
            seen += Feed(rx, Bytes(c.stream.begin() + at, c.stream.end()));
            seen += Finished(rx);
            EXPECT_EQ(seen, c.expected) << c.name << ", split at " << at;
        }
    }
}

TEST(TestMessageReceiver, CountsStrayBytesOutsideMessages) {
    TestMessageReceiver rx;
    Feed(rx, Join({Text("abc"), EncodeTestMessage(1, 16), Text("de")}));
    EXPECT_EQ(rx.StrayBytes(), 5u);
}

}  // namespace
}  // namespace tovra::radio
