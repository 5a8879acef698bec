// The telnet side of a network serial port: data escaped and unescaped, negotiations and
// COM port answers found in the stream however it is split.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/telnet_codec.h"

namespace tovra::telnet {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Everything the decoder reported, in order, as text that shows in a failure.
class Recorder : public DecoderSink {
  public:
    // Data is buffered rather than recorded, so pieces delivered by separate Feed calls merge into
    // one event.
    void OnData(const std::uint8_t* data, std::size_t size) override {
        data_.insert(data_.end(), data, data + size);
    }
    // Pending data is flushed first so the events keep stream order. The pair is recorded in
    // decimal, as in "253 0".
    void OnNegotiation(std::uint8_t command, std::uint8_t option) override {
        Flush();
        events_.push_back(std::to_string(command) + " " + std::to_string(option));
    }
    void OnSubnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override {
        Flush();
        std::string e = "sb " + std::to_string(option) + ":";
        for (const std::uint8_t b : payload) {
            e += " " + std::to_string(b);
        }
        events_.push_back(e);
    }
    // Flushes trailing data that no later event would push out.
    std::vector<std::string> Events() {
        Flush();
        return events_;
    }

  private:
    // Data runs may arrive in pieces; they are reported as one.
    void Flush() {
        if (!data_.empty()) {
            std::string e = "data:";
            for (const std::uint8_t b : data_) {
                e += " " + std::to_string(b);
            }
            events_.push_back(e);
            data_.clear();
        }
    }
    Bytes data_;
    std::vector<std::string> events_;
};

struct StreamCase {
    std::string name;
    Bytes stream;
    std::vector<std::string> events;
};

// Lets googletest show the case's name instead of dumping its bytes.
void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

// A cut of 0 makes the first feed empty, and a cut equal to the size makes the second one empty.
// The decoder must therefore carry partial escapes and subnegotiations across calls.
std::vector<std::string> Decode(const Bytes& stream, std::size_t cut) {
    Decoder d;
    Recorder r;
    d.Feed(stream.data(), cut, r);
    d.Feed(stream.data() + cut, stream.size() - cut, r);
    return r.Events();
}

class DecoderTable : public ::testing::TestWithParam<StreamCase> {};

// Every split offset and byte-by-byte feeding must give events identical to the expected list, so
// the result cannot depend on where the stream is cut.
TEST_P(DecoderTable, SameEventsWholeAndSplitAtEveryOffset) {
    const StreamCase& c = GetParam();
    for (std::size_t cut = 0; cut <= c.stream.size(); ++cut) {
        EXPECT_EQ(Decode(c.stream, cut), c.events) << "split at " << cut;
    }
    Decoder d;
    Recorder r;
    for (const std::uint8_t b : c.stream) {
        d.Feed(&b, 1, r);
    }
    EXPECT_EQ(r.Events(), c.events) << "byte by byte";
}

// In broken_subnegotiation_is_dropped, a lone IAC followed by 9 inside a subnegotiation discards
// the whole subnegotiation, including that 9, and data resumes with 8. Doubled IAC bytes yield one
// 255, both in data and inside an answer.
INSTANTIATE_TEST_SUITE_P(
    Streams, DecoderTable,
    ::testing::Values(
        StreamCase{"plain_data", {0xAF, 0xAF, 0x0D, 0x0A}, {"data: 175 175 13 10"}},
        StreamCase{"escaped_ff", {1, kIac, kIac, 2}, {"data: 1 255 2"}},
        StreamCase{"negotiation_between_data",
                   {1, kIac, kDo, kOptionBinary, 2},
                   {"data: 1", "253 0", "data: 2"}},
        StreamCase{"baud_answer",
                   {kIac, kSb, kOptionComPort, 101, 0, 0, 0x25, 0x80, kIac, kSe},
                   {"sb 44: 101 0 0 37 128"}},
        StreamCase{"ff_inside_an_answer",
                   {kIac, kSb, kOptionComPort, 101, 0, 0, kIac, kIac, kIac, kSe, 7},
                   {"sb 44: 101 0 0 255", "data: 7"}},
        StreamCase{"nop_and_go_ahead_carry_nothing", {5, kIac, 241, kIac, 249, 6}, {"data: 5 6"}},
        StreamCase{"broken_subnegotiation_is_dropped",
                   {kIac, kSb, kOptionComPort, 103, 1, kIac, 9, 8},
                   {"data: 8"}},
        StreamCase{"everything_ser2net_says_on_connect",
                   {kIac, kWill, kOptionBinary, kIac, kDo, kOptionBinary, kIac, kWill,
                    kOptionSuppressGoAhead, kIac, kDo, kOptionComPort, 0xAF},
                   {"251 0", "253 0", "251 3", "253 44", "data: 175"}}),
    [](const auto& info) { return info.param.name; });

// DataBytesIn counts the data bytes fully sent within a given number of wire bytes. With 2 wire
// bytes {1, 0xFF} only half of an escape is out, so the count is 1; with 3 bytes it is 2.
TEST(TelnetEncoding, EscapesFfAndCountsWhatWentOut) {
    const Bytes data{1, 0xFF, 2, 0xFF};
    EXPECT_EQ(EscapeData(data), (Bytes{1, 0xFF, 0xFF, 2, 0xFF, 0xFF}));
    // A cut between the two halves of an escape leaves that byte unsent.
    const std::size_t expected[] = {0, 1, 1, 2, 3, 3, 4};
    for (std::size_t wire = 0; wire <= 6; ++wire) {
        EXPECT_EQ(DataBytesIn(data, wire), expected[wire]) << wire << " wire bytes";
    }
}

// The 0xFF in the value is doubled on the wire, while the IAC bytes that open and close the
// subnegotiation stay single.
TEST(TelnetEncoding, ComPortRequestEscapesItsValue) {
    const std::uint8_t baud[] = {0x00, 0x01, 0xC2, 0xFF};
    EXPECT_EQ(ComPortRequest(ComPortCommand::SetBaudRate, baud),
              (Bytes{kIac, kSb, kOptionComPort, 1, 0x00, 0x01, 0xC2, 0xFF, 0xFF, kIac, kSe}));
}

}  // namespace
}  // namespace tovra::telnet
