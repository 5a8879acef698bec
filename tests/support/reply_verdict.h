#pragma once

#include <optional>

#include "protocol/reply_receiver.h"

namespace tovra::testing {

// How a frame ended and what it carried, without the frame's bytes: what a test compares
// after the receiver has moved on (an outcome's frame is valid only until the next byte).
struct Verdict {
    ReplyKind kind;
    ReplyContent content;
    bool operator==(const Verdict&) const = default;
};

inline std::optional<Verdict> VerdictOf(const std::optional<ReplyOutcome>& o) {
    if (!o) {
        return std::nullopt;
    }
    return Verdict{o->kind, o->content};
}

inline constexpr Verdict kSettings{ReplyKind::Good, ReplyContent::Settings};
inline constexpr Verdict kVersion{ReplyKind::Good, ReplyContent::Version};
inline constexpr Verdict kBad{ReplyKind::ChecksumError, ReplyContent::None};
inline constexpr Verdict kAck{ReplyKind::Acknowledged, ReplyContent::None};

}  // namespace tovra::testing
