#include "link/reply_pairing.h"

#include <algorithm>
#include <optional>

#include "protocol/frame.h"

namespace tovra {

namespace {

std::optional<Command> CommandOf(std::span<const std::uint8_t> frame) {
    return frame.size() > kCommandAt ? CommandFromByte(frame[kCommandAt]) : std::nullopt;
}

bool IsReadAll(std::span<const std::uint8_t> frame) {
    const Frame23 read_all = BuildReadAllFrame();
    return std::ranges::equal(frame, read_all);
}

}  // namespace

void ReplyPairing::OnSent(std::span<const std::uint8_t> frame) {
    last_request_.assign(frame.begin(), frame.end());
    if (echo_ == LineEcho::None) {
        return;
    }
    // A request whose identical copy was taken as its reply is settled once the next one
    // goes out: a copy of it arriving later must not be mistaken for this request's echo.
    std::erase_if(awaiting_echo_, [](const Outstanding& o) { return o.taken_as_reply; });
    awaiting_echo_.push_back({last_request_, false});
    if (awaiting_echo_.size() > kEchoWindow) {
        awaiting_echo_.pop_front();
    }
}

ReplyPairing::Role ReplyPairing::Classify(const ReplyOutcome& outcome) {
    if (outcome.kind == ReplyKind::ChecksumError) {
        return Role::ChecksumError;
    }
    if (last_request_.empty()) {
        return Role::Unpaired;  // nothing was asked on this port
    }
    const auto copy = std::find_if(
        awaiting_echo_.begin(), awaiting_echo_.end(),
        [&](const Outstanding& o) { return std::ranges::equal(o.frame, outcome.frame); });
    if (copy != awaiting_echo_.end()) {
        const bool certain_echo =
            echo_ == LineEcho::Echoes || IsReadAll(copy->frame) || copy->taken_as_reply;
        if (certain_echo) {
            echo_ = LineEcho::Echoes;
            // Echoes come in the order the requests went out.
            awaiting_echo_.erase(awaiting_echo_.begin(), copy + 1);
            return Role::Echo;
        }
        // The line is unknown and a module may answer this request with its very bytes.
        if (!Answers(outcome)) {
            return Role::Unpaired;
        }
        copy->taken_as_reply = true;
        return Role::Reply;
    }
    // A genuine reply to Read All never equals the request: this is a copy from beyond
    // the echo window, not an answer.
    if (IsReadAll(outcome.frame) || !Answers(outcome)) {
        return Role::Unpaired;
    }
    if (echo_ == LineEcho::Unknown) {
        // On an echoing line the request's echo would have arrived before this reply.
        echo_ = LineEcho::None;
        awaiting_echo_.clear();
    }
    return Role::Reply;
}

bool ReplyPairing::Answers(const ReplyOutcome& outcome) const {
    const bool settings_or_ack =
        outcome.content == ReplyContent::Settings || outcome.kind == ReplyKind::Acknowledged;
    const auto asked = CommandOf(last_request_);
    if (!asked) {
        return settings_or_ack;  // a frame no request uses, written by hand
    }
    switch (*asked) {
        case Command::VersionWrite:
        case Command::VersionRead:
            return outcome.content == ReplyContent::Version;
        case Command::WriteAll:
        case Command::ReadAll:
            return settings_or_ack;
    }
    return settings_or_ack;
}

void ReplyPairing::Reset() {
    echo_ = LineEcho::Unknown;
    last_request_.clear();
    awaiting_echo_.clear();
}

}  // namespace tovra
