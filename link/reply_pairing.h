#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "protocol/reply_receiver.h"

namespace tovra {

// What the line does with the bytes the tool sends. Some lines hand every byte straight
// back: RS-485 adapters with automatic direction, one-wire half-duplex links, a loopback
// plug. The echo of a request is a well-formed frame and arrives before the module's reply.
enum class LineEcho {
    Unknown,  // nothing has told yet
    Echoes,   // every request comes back once before its reply
    None,     // a reply arrived with no echo before it
};

// Which request a received frame answers, if any. Pure bookkeeping for one open port: the
// link feeds it every request it writes and every frame the receiver completes.
//
// How the echo is learned:
// - A genuine reply to Read All never equals the Read All request (twelve zero bytes are
//   no settings block), so a frame equal to an outstanding Read All is the line's echo.
// - A paired reply that differs from every request still awaiting its echo shows that
//   the line does not echo: on an echoing line the echo would have come first.
// - A module may answer Write All and the version requests with exactly the request's
//   bytes, so such a frame tells nothing while the line is unknown: it is taken as the
//   reply; a second copy for the same request then shows it was the echo.
// Once the line echoes, exactly one copy of each request is passed over as its echo.
class ReplyPairing {
  public:
    enum class Role {
        Reply,          // answers the last request; deliver it
        Echo,           // the line's copy of a request; pass over
        Unpaired,       // a good frame that answers no request sent (stray, or late)
        ChecksumError,  // a broken frame: it cannot be paired, only reported
    };

    // Requests kept while their echo may still come; older ones are forgotten.
    static constexpr std::size_t kEchoWindow = 8;

    // A request is about to go out. Call before its first byte is written, so that an
    // echo arriving at once finds it.
    void OnSent(std::span<const std::uint8_t> frame);
    // What a completed frame is. Updates the echo state.
    Role Classify(const ReplyOutcome& outcome);

    LineEcho Echo() const { return echo_; }
    // Whether any request has been sent since the last Reset.
    bool HaveRequest() const { return !last_request_.empty(); }
    // A new port: nothing sent, the echo unknown again.
    void Reset();

  private:
    struct Outstanding {
        std::vector<std::uint8_t> frame;
        bool taken_as_reply = false;  // an identical copy was delivered as its reply
    };

    // Whether a good frame of this content can answer the last request.
    bool Answers(const ReplyOutcome& outcome) const;

    LineEcho echo_ = LineEcho::Unknown;
    std::vector<std::uint8_t> last_request_;
    std::deque<Outstanding> awaiting_echo_;  // oldest first
};

}  // namespace tovra
