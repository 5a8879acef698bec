/*
 * Builds request frames and frames of any header and command in one layout, and finds byte pairs
 * in a frame that a receiver would take for framing. Every builder goes through FillFrame, which
 * writes the header, the command, the length byte, the payload, a one-byte sum over everything
 * before it, and a closing 0D 0A. The fixed-size request builders get their array size from
 * kFrameOverhead plus the payload width at compile time. BuildFrame sizes a vector from a payload
 * cut to 255 bytes.
 */
#include "protocol/frame.h"

#include <algorithm>

namespace tovra {

namespace {

// The one place a frame is laid out; out holds exactly kFrameOverhead + payload bytes.
void FillFrame(std::span<std::uint8_t> out, const FrameHeader& header, std::uint8_t command,
               std::span<const std::uint8_t> payload) {
    std::copy(header.begin(), header.end(), out.begin());
    out[kCommandAt] = command;
    out[kLengthAt] = static_cast<std::uint8_t>(payload.size());
    std::copy(payload.begin(), payload.end(), out.begin() + kPayloadAt);
    // The checksum covers bytes 0 to checksum_at - 1, header included; an empty payload puts it at
    // 8 and the closing pair at 9 and 10, 11 bytes in all.
    const std::size_t checksum_at = kPayloadAt + payload.size();
    out[checksum_at] = FrameChecksum(out.data(), checksum_at);
    out[checksum_at + 1] = 0x0D;
    out[checksum_at + 2] = 0x0A;
}

// N fixes the payload width N - kFrameOverhead, so a 23-byte frame takes exactly 12 payload bytes;
// an empty {} gives that many zero bytes.
template <std::size_t N>
std::array<std::uint8_t, N> RequestFrame(
    Command command, const std::array<std::uint8_t, N - kFrameOverhead>& payload) {
    std::array<std::uint8_t, N> frame{};
    FillFrame(frame, kRequestHeader, CommandByte(command), payload);
    return frame;
}

}  // namespace

std::optional<Command> CommandFromByte(std::uint8_t byte) {
    // The cast accepts any byte; the switch keeps only the four listed values, so a byte such as
    // 0x03 falls through to nullopt.
    const auto command = static_cast<Command>(byte);
    switch (command) {
        case Command::WriteAll:
        case Command::ReadAll:
        case Command::VersionWrite:
        case Command::VersionRead:
            return command;
    }
    return std::nullopt;
}

std::uint8_t FrameChecksum(const std::uint8_t* bytes, std::size_t count) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += bytes[i];
    }
    // Only the low 8 bits are kept: a sum of 0x2F5 gives 0xF5.
    return static_cast<std::uint8_t>(sum);
}

std::vector<FrameBreak> FindFrameBreaks(std::span<const std::uint8_t> frame) {
    std::vector<FrameBreak> breaks;
    // Starting at 2 skips the frame's own opening AF AF; i + 1 < size keeps both bytes of the pair
    // in range.
    for (std::size_t i = 2; i + 1 < frame.size(); ++i) {
        if (frame[i] == 0xAF && frame[i + 1] == 0xAF) {
            breaks.push_back({FrameBreak::Kind::Restart, i});
        }
        // A receiver completes a frame at a 0x0A after 0x0D once at least 10 bytes are
        // held; the frame's own closing pair is the last two bytes.
        if (frame[i] == 0x0D && frame[i + 1] == 0x0A && i + 2 >= kShortestFrameEnd &&
            i + 2 < frame.size()) {
            // i + 2 is the count a receiver holds when this 0x0A arrives, so a payload 0D 0A at
            // bytes 8 and 9 gives 10 and is reported.
            breaks.push_back({FrameBreak::Kind::EarlyEnd, i});
        }
    }
    return breaks;
}

Frame23 BuildReadAllFrame() {
    return RequestFrame<kSettingsFrameSize>(Command::ReadAll, {});
}

Frame23 BuildWriteAllFrame(const ModuleSettings& settings) {
    return RequestFrame<kSettingsFrameSize>(Command::WriteAll, EncodeSettingsBlock(settings));
}

Frame13 BuildVersionWriteFrame(std::uint8_t code) {
    return RequestFrame<kVersionFrameSize>(Command::VersionWrite, {code, 0x00});
}

Frame13 BuildVersionReadFrame() {
    return RequestFrame<kVersionFrameSize>(Command::VersionRead, {});
}

std::vector<std::uint8_t> BuildFrame(const FrameHeader& header, std::uint8_t command,
                                     std::span<const std::uint8_t> payload) {
    // L is one byte, so at most 255 payload bytes are framed and the rest are dropped.
    const std::span<const std::uint8_t> sent =
        payload.first(std::min<std::size_t>(payload.size(), 255));
    std::vector<std::uint8_t> frame(kFrameOverhead + sent.size());
    FillFrame(frame, header, command, sent);
    return frame;
}

}  // namespace tovra
