#include "linktest/link_test_run.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "radio/test_message.h"
#include "serial/cx_serial.h"

namespace tovra {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes held for the message finder at most: far more than arrive between two looks at
// any line speed, and a bound on memory against a peer that never stops sending.
constexpr std::size_t kMostHeld = 1 << 20;

// A port read as a plain byte stream: every byte with the time it arrived, while it is
// listened to; bytes arriving while it is not (the sending side) are dropped at once.
class StreamPort : public CXSerial {
  public:
    explicit StreamPort(const Construction& made) : CXSerial(made) {}

    // Whether bytes arriving from now on are kept for Take. Dropping them also empties
    // what was held.
    void Listen(bool listening) {
        std::lock_guard lock(mutex_);
        listening_ = listening;
        if (!listening) {
            arrived_.clear();
            arrived_.shrink_to_fit();
        }
    }

    struct Arrival {
        std::uint8_t byte;
        Clock::time_point at;
    };

    // What arrived since the last call; waits until something did, the deadline passed or
    // Wake was called.
    std::vector<Arrival> Take(Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, deadline, [&] { return !arrived_.empty() || woken_; });
        woken_ = false;
        return std::exchange(arrived_, {});
    }
    void Wake() {
        std::lock_guard lock(mutex_);
        woken_ = true;
        changed_.notify_all();
    }

  protected:
    void OnByte(unsigned char b) override {
        std::lock_guard lock(mutex_);
        if (!listening_ || arrived_.size() >= kMostHeld) {
            return;  // a message cut by the drop is found broken or missing
        }
        arrived_.push_back({b, Clock::now()});
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Arrival> arrived_;
    bool woken_ = false;
    bool listening_ = false;
};

class DirectionRun {
  public:
    DirectionRun(const LinkTestPlan& plan, LinkDirection& direction, StreamPort& sender,
                 StreamPort& receiver, const StopSource& stop)
        : plan_(plan), d_(direction), sender_(sender), receiver_(receiver), stop_(stop) {}

    bool Run(const std::function<void(const LinkDirection&)>& progress) {
        // Only the receiving side is read; what the sending side hears is nobody's
        // message (the same port both: it is read).
        sender_.Listen(false);
        receiver_.Listen(true);
        receiver_.Take(Clock::now());  // what was there before belongs to no message
        start_ = Clock::now();
        for (std::size_t i = 0; i < plan_.count && !stop_.Requested(); ++i) {
            Listen(start_ + plan_.interval * static_cast<long>(i));
            if (stop_.Requested()) {
                break;
            }
            const auto sequence = static_cast<std::uint16_t>(i);
            const std::vector<std::uint8_t> message =
                radio::EncodeTestMessage(sequence, plan_.size);
            d_.tally.Sent(sequence, Clock::now() - start_);
            if (!sender_.Write(message.data(), message.size())) {
                d_.error = d_.from + ": " + sender_.LastError().message;
                return false;
            }
            if (progress) {
                progress(d_);
            }
        }
        const Clock::time_point last = Clock::now() + plan_.linger;
        while (!stop_.Requested() && !d_.tally.AllHeard() && Clock::now() < last) {
            Listen(std::min(last, Clock::now() + std::chrono::milliseconds(50)));
        }
        Listen(Clock::now());
        if (const auto end = finder_.Finish(); end && Recognised(*end)) {
            d_.tally.HeardBroken();
        }
        return true;
    }

  private:
    // A broken message counts as one of ours only when its marker, sequence number and
    // length were read: a stray marker in noise is no message.
    static bool Recognised(const radio::MessageOutcome& outcome) {
        return outcome.size >= radio::kMessageHeader;
    }

    // Hands what the receiving port gets to the message finder until the deadline.
    void Listen(Clock::time_point deadline) {
        do {
            for (const auto& a : receiver_.Take(deadline)) {
                const auto outcome = finder_.OnByte(a.byte);
                if (!outcome) {
                    continue;
                }
                if (outcome->kind == radio::MessageOutcome::Kind::Good) {
                    d_.tally.Heard(outcome->sequence, a.at - start_);
                } else if (Recognised(*outcome)) {
                    d_.tally.HeardBroken();
                }
            }
        } while (Clock::now() < deadline && !stop_.Requested());
    }

    const LinkTestPlan& plan_;
    LinkDirection& d_;
    StreamPort& sender_;
    StreamPort& receiver_;
    const StopSource& stop_;
    radio::TestMessageReceiver finder_;
    Clock::time_point start_;
};

}  // namespace

bool RunLinkTest(const LinkTestPlan& plan, std::vector<LinkDirection>& directions,
                 const StopSource& stop,
                 const std::function<void(const LinkDirection&)>& progress) {
    // Each port once, whichever direction names it first.
    std::map<std::string, std::unique_ptr<Channel<StreamPort>>> ports;
    for (const LinkDirection& d : directions) {
        for (const std::string& name : {d.from, d.to}) {
            if (ports.count(name) == 0) {
                ports[name] = std::make_unique<Channel<StreamPort>>();
            }
        }
    }
    std::vector<std::unique_ptr<StopSource::Subscription>> wakes;
    for (auto& [name, port] : ports) {
        StreamPort& p = *port;
        wakes.push_back(std::make_unique<StopSource::Subscription>(stop, [&p] { p.Wake(); }));
        if (!p.Open(name, plan.line.baud, plan.line.parity)) {
            directions.front().error = "cannot open " + name + ": " + p.LastError().message;
            return false;
        }
    }
    for (LinkDirection& d : directions) {
        if (stop.Requested()) {
            break;
        }
        DirectionRun run(plan, d, *ports.at(d.from), *ports.at(d.to), stop);
        if (!run.Run(progress)) {
            return false;
        }
    }
    return true;
}

}  // namespace tovra
