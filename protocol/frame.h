#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "protocol/module_settings.h"

namespace tovra {

// Frame layout: AF AF 00 00 AF 80, command, L, L payload bytes, checksum, 0D 0A.
using FrameHeader = std::array<std::uint8_t, 6>;
inline constexpr FrameHeader kRequestHeader{0xAF, 0xAF, 0x00, 0x00, 0xAF, 0x80};
inline constexpr std::size_t kCommandAt = 6;
inline constexpr std::size_t kLengthAt = 7;
inline constexpr std::size_t kPayloadAt = 8;  // the checksum follows at kPayloadAt + L
// Everything but the payload: header, command, L, checksum and the closing pair.
inline constexpr std::size_t kFrameOverhead = 11;
// A receiver takes 0D 0A for the end of a frame only once the frame holds at least this
// many bytes, the pair included.
inline constexpr std::size_t kShortestFrameEnd = 10;
// Bytes a receiver lets a frame run past its declared 11 + L before abandoning it.
inline constexpr std::size_t kFrameOverrun = 4;
inline constexpr std::size_t kSettingsFrameSize = kFrameOverhead + kSettingsBlockSize;  // 23
inline constexpr std::size_t kVersionFrameSize = kFrameOverhead + 2;                    // 13

// The requests. Every switch over a Command lists each one and has no default, so that
// the compiler (-Wswitch) names each place a new request must be taught: the builders
// here, the reply receiver, the pairing of replies, and the simulated module's assembler
// and answers.
enum class Command : std::uint8_t {
    WriteAll = 0x01,
    ReadAll = 0x02,
    VersionWrite = 0x80,
    VersionRead = 0x81,
};
// The request a command byte names; nothing for a byte that names none.
std::optional<Command> CommandFromByte(std::uint8_t byte);
constexpr std::uint8_t CommandByte(Command command) {
    return static_cast<std::uint8_t>(command);
}

using Frame23 = std::array<std::uint8_t, kSettingsFrameSize>;
using Frame13 = std::array<std::uint8_t, kVersionFrameSize>;

// Sum of the first count bytes, modulo 256.
std::uint8_t FrameChecksum(const std::uint8_t* bytes, std::size_t count);

Frame23 BuildReadAllFrame();
Frame23 BuildWriteAllFrame(const ModuleSettings& settings);
Frame13 BuildVersionWriteFrame(std::uint8_t code);
Frame13 BuildVersionReadFrame();

// Any frame of the common shape, for counterparts that answer with their own header
// bytes, and for frames with a command no request uses. The request builders above make
// their frames the same way. The payload is at most 255 bytes (L is one byte); more is cut.
std::vector<std::uint8_t> BuildFrame(const FrameHeader& header, std::uint8_t command,
                                     std::span<const std::uint8_t> payload);
inline std::vector<std::uint8_t> BuildFrame(const FrameHeader& header, Command command,
                                            std::span<const std::uint8_t> payload) {
    return BuildFrame(header, CommandByte(command), payload);
}

// A pair of bytes inside a frame that a receiver takes for framing. The format has no
// escaping: two consecutive 0xAF after the start restart the frame, and 0x0D 0x0A before
// the end complete it early (checked against a checksum that is not there yet). Such a
// frame can never be received whole.
struct FrameBreak {
    enum class Kind { Restart, EarlyEnd };
    Kind kind;
    std::size_t at;  // frame index of the pair's first byte
    bool operator==(const FrameBreak&) const = default;
};
// Every such pair, in frame order.
std::vector<FrameBreak> FindFrameBreaks(std::span<const std::uint8_t> frame);

}  // namespace tovra
