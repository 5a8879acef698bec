#include "radio/link_tally.h"

#include <algorithm>
#include <cmath>

namespace tovra::radio {

void LinkTally::Sent(std::uint16_t sequence, Time at) {
    messages_.push_back({sequence, at, std::nullopt, 0, false});
}

void LinkTally::Heard(std::uint16_t sequence, Time at) {
    if (sequence >= messages_.size()) {
        return;
    }
    Message& m = messages_[sequence];
    if (++m.copies > 1) {
        ++duplicated_;
        return;
    }
    m.heard_at = at;
    ++received_;
    if (highest_heard_ && sequence < *highest_heard_) {
        m.out_of_order = true;
        ++out_of_order_;
    } else {
        highest_heard_ = sequence;
    }
}

LinkSummary LinkTally::Summary() const {
    return Summarize({this});
}

LinkSummary Summarize(const std::vector<const LinkTally*>& tallies) {
    LinkSummary s;
    std::vector<double> latencies;
    for (const LinkTally* t : tallies) {
        const LinkSummary one = t->Counts();
        s.sent += one.sent;
        s.received += one.received;
        s.lost += one.lost;
        s.corrupted += one.corrupted;
        s.duplicated += one.duplicated;
        s.out_of_order += one.out_of_order;
        s.longest_loss_run = std::max(s.longest_loss_run, one.longest_loss_run);
        for (const LinkTally::Message& m : t->Messages()) {
            if (m.heard_at) {
                latencies.push_back(
                    std::chrono::duration<double, std::milli>(*m.heard_at - m.sent_at).count());
            }
        }
    }
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        // Nearest rank: the smallest value with at least p of the values at or below it.
        auto rank = [&](double p) {
            const auto k = static_cast<std::size_t>(std::ceil(p * latencies.size()));
            return latencies[std::max<std::size_t>(k, 1) - 1];
        };
        s.latency = LatencyFigures{latencies.front(), rank(0.5), rank(0.95), latencies.back()};
    }
    return s;
}

LinkSummary LinkTally::Counts() const {
    LinkSummary s;
    s.sent = messages_.size();
    s.received = received_;
    s.lost = s.sent - s.received;
    s.corrupted = corrupted_;
    s.duplicated = duplicated_;
    s.out_of_order = out_of_order_;
    std::size_t run = 0;
    for (const Message& m : messages_) {
        run = m.heard_at ? 0 : run + 1;
        s.longest_loss_run = std::max(s.longest_loss_run, run);
    }
    return s;
}

}  // namespace tovra::radio
