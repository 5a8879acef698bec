#include "radio/test_message.h"

#include <array>
#include <stdexcept>
#include <string>

namespace tovra::radio {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr std::size_t kSequenceDigits = 4;
constexpr std::size_t kLengthDigits = 2;
constexpr std::size_t kChecksumDigits = 2;
constexpr std::size_t kBodyAt = 1 + kSequenceDigits + kLengthDigits;

// CRC-8, polynomial 0x07, a byte at a time from a table.
constexpr std::array<std::uint8_t, 256> kCrcTable = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned n = 0; n < 256; ++n) {
        unsigned crc = n;
        for (int i = 0; i < 8; ++i) {
            crc = (crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1;
        }
        table[n] = static_cast<std::uint8_t>(crc);
    }
    return table;
}();

std::uint8_t Crc8(std::uint8_t crc, std::uint8_t b) {
    return kCrcTable[crc ^ b];
}

std::optional<unsigned> HexValue(std::uint8_t b) {
    if (b >= '0' && b <= '9') {
        return b - '0';
    }
    if (b >= 'A' && b <= 'F') {
        return b - 'A' + 10;
    }
    return std::nullopt;
}

void PutHex(std::vector<std::uint8_t>& out, unsigned value, std::size_t digits) {
    for (std::size_t i = digits; i-- > 0;) {
        out.push_back(static_cast<std::uint8_t>(kHex[(value >> (4 * i)) & 0xF]));
    }
}

std::uint8_t BodyByte(std::uint16_t sequence, std::size_t i) {
    return static_cast<std::uint8_t>('a' + (sequence + i) % 26);
}

}  // namespace

std::vector<std::uint8_t> EncodeTestMessage(std::uint16_t sequence, std::size_t size) {
    if (size < kSmallestMessage || size > kLargestMessage) {
        throw std::invalid_argument("a test message is " + std::to_string(kSmallestMessage) +
                                    " to " + std::to_string(kLargestMessage) + " bytes long");
    }
    std::vector<std::uint8_t> m;
    m.reserve(size);
    m.push_back(kMessageMarker);
    PutHex(m, sequence, kSequenceDigits);
    PutHex(m, static_cast<unsigned>(size), kLengthDigits);
    for (std::size_t i = 0; m.size() < size - kChecksumDigits; ++i) {
        m.push_back(BodyByte(sequence, i));
    }
    std::uint8_t crc = 0;
    for (std::size_t i = 1; i < m.size(); ++i) {
        crc = Crc8(crc, m[i]);
    }
    PutHex(m, crc, kChecksumDigits);
    return m;
}

std::optional<MessageOutcome> TestMessageReceiver::Begin() {
    std::optional<MessageOutcome> broken;
    if (state_ != State::Idle) {
        broken = Broken();  // a marker inside a message: the rest of it was lost
    }
    state_ = State::Sequence;
    held_ = 1;
    digits_ = 0;
    value_ = 0;
    crc_ = 0;
    return broken;
}

MessageOutcome TestMessageReceiver::Broken() {
    const MessageOutcome outcome{MessageOutcome::Kind::Broken, 0, held_};
    state_ = State::Idle;
    return outcome;
}

std::optional<MessageOutcome> TestMessageReceiver::Complete() {
    state_ = State::Idle;
    if (value_ != crc_) {
        return MessageOutcome{MessageOutcome::Kind::Broken, 0, held_};
    }
    return MessageOutcome{MessageOutcome::Kind::Good, sequence_, held_};
}

std::optional<MessageOutcome> TestMessageReceiver::OnByte(std::uint8_t b) {
    if (b == kMessageMarker) {
        return Begin();
    }
    switch (state_) {
        case State::Idle:
            ++stray_;
            return std::nullopt;
        case State::Sequence:
        case State::Length:
        case State::Checksum: {
            const auto digit = HexValue(b);
            if (!digit) {
                return Broken();
            }
            ++held_;
            value_ = value_ << 4 | *digit;
            ++digits_;
            if (state_ != State::Checksum) {
                crc_ = Crc8(crc_, b);
            }
            if (state_ == State::Sequence && digits_ == kSequenceDigits) {
                sequence_ = static_cast<std::uint16_t>(value_);
                state_ = State::Length;
                digits_ = 0;
                value_ = 0;
            } else if (state_ == State::Length && digits_ == kLengthDigits) {
                length_ = value_;
                if (length_ < kSmallestMessage) {
                    return Broken();
                }
                state_ = held_ == length_ - kChecksumDigits ? State::Checksum : State::Body;
                digits_ = 0;
                value_ = 0;
            } else if (state_ == State::Checksum && digits_ == kChecksumDigits) {
                return Complete();
            }
            return std::nullopt;
        }
        case State::Body:
            if (b != BodyByte(sequence_, held_ - kBodyAt)) {
                // A body byte is known from the sequence number; anything else was changed
                // on the way (the checksum would say so too, but only at the end).
                return Broken();
            }
            ++held_;
            crc_ = Crc8(crc_, b);
            if (held_ == length_ - kChecksumDigits) {
                state_ = State::Checksum;
            }
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<MessageOutcome> TestMessageReceiver::Finish() {
    if (state_ == State::Idle) {
        return std::nullopt;
    }
    return Broken();
}

}  // namespace tovra::radio
