/*
 * Produces the module's replies to settings and version requests and two ways to spoil traffic for
 * tests. Answer changes the ModuleState for write commands before echoing the new contents in a
 * frame built with the request's header. CorruptChecksum damages a finished frame, and Noise makes
 * random bytes without 0xAF.
 */
#include "sim/module_replies.h"

#include <algorithm>
#include <array>
#include <span>

#include "protocol/frame.h"

namespace tovra::sim {

std::vector<std::uint8_t> Answer(const Request& request, ModuleState& state,
                                 std::size_t settings_length) {
    const auto settings_reply = [&](Command command) {
        // The settings reply is clipped to settings_length, e.g. a 9-byte block with
        // settings_length 6 sends only its first 6 bytes.
        const std::size_t length = std::min(settings_length, state.block.size());
        return BuildFrame(request.header, command, std::span(state.block.data(), length));
    };
    const auto version_reply = [&](Command command) {
        const std::array<std::uint8_t, 2> payload{state.version, 0x00};
        return BuildFrame(request.header, command, payload);
    };
    switch (request.command) {
        case Command::WriteAll:
            // A write shorter than the block gets no reply and leaves the block untouched; extra
            // bytes beyond the block are ignored.
            if (request.payload.size() < state.block.size()) {
                return {};
            }
            std::copy_n(request.payload.begin(), state.block.size(), state.block.begin());
            return settings_reply(Command::WriteAll);
        case Command::ReadAll:
            return settings_reply(Command::ReadAll);
        case Command::VersionWrite:
            if (request.payload.empty()) {
                return {};
            }
            state.version = request.payload[0];
            return version_reply(Command::VersionWrite);
        case Command::VersionRead:
            return version_reply(Command::VersionRead);
    }
    // A command value outside the four cases gets an empty reply, as an unanswered request does.
    return {};
}

void CorruptChecksum(std::vector<std::uint8_t>& frame) {
    // Anything shorter than the frame's fixed overhead has no checksum to damage and is left as it
    // is.
    if (frame.size() < kFrameOverhead) {
        return;
    }
    std::uint8_t& checksum = frame[frame.size() - 3];
    std::uint8_t wrong = checksum ^ 0x01;
    // When flipping bit 0 would give 0xAF or 0x0A, bit 1 is flipped instead. For 0xAE, ^1 gives
    // 0xAF, so ^2 gives 0xAC; the result always differs from the old checksum and never takes
    // either value.
    if (wrong == 0xAF || wrong == 0x0A) {
        wrong = checksum ^ 0x02;
    }
    checksum = wrong;
}

std::vector<std::uint8_t> Noise(std::size_t count, std::minstd_rand& rng) {
    std::uniform_int_distribution<int> byte(0, 254);
    std::vector<std::uint8_t> out(count);
    for (auto& b : out) {
        const int v = byte(rng);
        // 0..254 with 0xAF mapped onto 0xFF: every byte but 0xAF.
        b = static_cast<std::uint8_t>(v == 0xAF ? 0xFF : v);
    }
    return out;
}

}  // namespace tovra::sim
