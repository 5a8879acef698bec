#pragma once

// What a link test counts, from the times its messages were sent and heard. Pure
// bookkeeping: the caller measures the times.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tovra::radio {

struct LatencyFigures {
    double min_ms = 0.0;
    double median_ms = 0.0;
    double p95_ms = 0.0;  // nearest rank
    double max_ms = 0.0;
};

struct LinkSummary {
    std::size_t sent = 0;
    std::size_t received = 0;          // messages heard intact at least once
    std::size_t lost = 0;              // sent and never heard intact: sent = received + lost
    std::size_t corrupted = 0;         // broken messages heard (their numbers cannot be trusted)
    std::size_t duplicated = 0;        // further intact copies of a message already heard
    std::size_t out_of_order = 0;      // heard first after a later message
    std::size_t longest_loss_run = 0;  // consecutive messages lost
    std::optional<LatencyFigures> latency;  // nothing when nothing arrived
    double LossPercent() const { return sent == 0 ? 0.0 : 100.0 * lost / sent; }
};

class LinkTally {
  public:
    using Time = std::chrono::nanoseconds;  // since the test began

    void Sent(std::uint16_t sequence, Time at);
    // An intact message; one never sent (a stale one from an earlier run) is passed over.
    void Heard(std::uint16_t sequence, Time at);
    void HeardBroken() { ++corrupted_; }

    bool AllHeard() const { return received_ == messages_.size(); }
    LinkSummary Summary() const;

    // One message as a CSV row shows it.
    struct Message {
        std::uint16_t sequence = 0;
        Time sent_at{};
        std::optional<Time> heard_at;  // the first intact copy
        std::size_t copies = 0;
        bool out_of_order = false;
    };
    const std::vector<Message>& Messages() const { return messages_; }

  private:
    LinkSummary Counts() const;  // without the latency
    friend LinkSummary Summarize(const std::vector<const LinkTally*>& tallies);

    std::vector<Message> messages_;  // in the order sent: sequence numbers 0, 1, ...
    std::size_t received_ = 0;
    std::size_t corrupted_ = 0;
    std::size_t duplicated_ = 0;
    std::size_t out_of_order_ = 0;
    std::optional<std::uint16_t> highest_heard_;
};

// The counts of several tallies together (the directions of a test), latency over all
// their messages; the longest loss run is the longest of any one.
LinkSummary Summarize(const std::vector<const LinkTally*>& tallies);

}  // namespace tovra::radio
