#pragma once

// The messages of a link test: numbered, checked, and found again in a byte stream however
// a module cuts it into packets. Every byte is printable ASCII (0x21..0x7E), so a message
// never holds 0xAF 0xAF or 0x0D 0x0A, and no run of messages does: no module takes one for
// the start or end of a request frame. '<' starts a message and occurs nowhere else in one,
// so a receiver that lost its place finds the next message at its marker.
//
//   '<'  SSSS  LL  body...  CC
//   marker, the sequence number (4 hex digits), the whole message's length in bytes (2 hex
//   digits), body bytes 'a'..'z' that follow from the sequence number, and a CRC-8 (poly
//   0x07) of everything between the marker and the checksum (2 hex digits).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tovra::radio {

inline constexpr std::uint8_t kMessageMarker = '<';
inline constexpr std::size_t kSmallestMessage = 9;  // no body
inline constexpr std::size_t kMessageHeader = 7;    // marker, sequence number, length
inline constexpr std::size_t kLargestMessage = 255;

// The message with this sequence number, `size` bytes long (kSmallestMessage..
// kLargestMessage). Throws std::invalid_argument for another size.
std::vector<std::uint8_t> EncodeTestMessage(std::uint16_t sequence, std::size_t size);

// What a receiver found.
struct MessageOutcome {
    enum class Kind { Good, Broken } kind = Kind::Good;
    std::uint16_t sequence = 0;  // meaningful only when Good
    std::size_t size = 0;        // bytes from the marker to where it ended
};

// Finds messages in a byte stream: an explicit state machine fed one byte at a time.
// Bytes outside a message are passed over (stray bytes); a message that breaks off (a byte
// that cannot be in it, a new marker, a wrong checksum) is reported Broken.
class TestMessageReceiver {
  public:
    std::optional<MessageOutcome> OnByte(std::uint8_t b);
    // At the end of the stream: a message begun and never finished is Broken.
    std::optional<MessageOutcome> Finish();

    std::size_t StrayBytes() const { return stray_; }

  private:
    enum class State { Idle, Sequence, Length, Body, Checksum };

    std::optional<MessageOutcome> Begin();  // on a marker
    MessageOutcome Broken();
    std::optional<MessageOutcome> Complete();

    State state_ = State::Idle;
    std::size_t held_ = 0;    // bytes of the current message, marker included
    std::size_t digits_ = 0;  // hex digits read into value_
    unsigned value_ = 0;
    std::uint16_t sequence_ = 0;
    std::size_t length_ = 0;
    std::uint8_t crc_ = 0;  // over the bytes after the marker, before the checksum
    std::size_t stray_ = 0;
};

}  // namespace tovra::radio
