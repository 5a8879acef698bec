/*
 * Turns bytes the simulated module receives into requests: the reply receiver delimits and
 * checksums frames, and Feed keeps only frames whose command is known and whose declared length
 * matches both that command and the frame's size.
 */
#include "sim/request_assembler.h"

#include <algorithm>
#include <cstddef>

namespace tovra::sim {

std::uint8_t RequestPayloadLength(Command command) {
    switch (command) {
        case Command::WriteAll:
        case Command::ReadAll:
            return static_cast<std::uint8_t>(kSettingsBlockSize);
        case Command::VersionWrite:
        case Command::VersionRead:
            return static_cast<std::uint8_t>(kVersionFrameSize - kFrameOverhead);
    }
    // Reached only for a value outside the enumerators, and a length of 0 then fails Feed's check.
    return 0;
}

std::optional<Request> RequestAssembler::Feed(std::uint8_t b) {
    const auto outcome = receiver_.OnByte(b);
    if (!outcome || outcome->kind == ReplyKind::ChecksumError) {
        return std::nullopt;
    }
    const std::uint8_t* frame = outcome->frame.data();
    const std::size_t length = outcome->frame.size();
    const auto command = CommandFromByte(frame[kCommandAt]);
    const std::uint8_t declared = frame[kLengthAt];
    // The frame must be exactly the overhead plus the declared payload, so padding or truncation
    // is rejected.
    if (!command || declared != RequestPayloadLength(*command) ||
        length != kFrameOverhead + declared) {
        return std::nullopt;
    }
    Request r;
    // The header bytes are kept so the reply can echo them.
    std::copy(frame, frame + r.header.size(), r.header.begin());
    r.command = *command;
    r.payload.assign(frame + kPayloadAt, frame + kPayloadAt + declared);
    return r;
}

}  // namespace tovra::sim
