#include "linktest/site_test_run.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <utility>

#include "radio/test_message.h"
#include "serial/cx_serial.h"

namespace tovra {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes held per port at most between two looks: a bound on memory against a peer that
// never stops sending.
constexpr std::size_t kMostHeldPerPort = 1 << 20;
constexpr std::size_t kNumbers = 65536;
// How often the ports are looked at while the run waits.
constexpr std::chrono::milliseconds kLook{10};

// A port read as a plain byte stream.
class SitePort : public CXSerial {
  public:
    explicit SitePort(const Construction& made) : CXSerial(made) {}

    std::vector<std::uint8_t> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(held_, {});
    }

  protected:
    void OnByte(unsigned char b) override {
        std::lock_guard lock(mutex_);
        if (held_.size() < kMostHeldPerPort) {
            held_.push_back(b);  // beyond: a message cut here is found broken or missing
        }
    }

  private:
    std::mutex mutex_;
    std::vector<std::uint8_t> held_;
};

struct Module {
    std::size_t group = 0;
    std::size_t local = 0;  // its place in the group
    std::unique_ptr<Channel<SitePort>> port;
    radio::TestMessageReceiver finder;
    std::size_t count = 0;  // messages sent
    Clock::time_point next = Clock::time_point::max();
};

// A message sent: who sent it and which modules of its group heard it.
struct Sent {
    std::size_t sender = 0;
    std::vector<bool> heard;
    std::size_t heard_count = 0;
};

class SiteRun {
  public:
    SiteRun(const SiteTestPlan& plan, std::vector<SiteGroupTally>& tallies, const StopSource& stop)
        : plan_(plan), tallies_(tallies), stop_(stop), rng_(plan.seed) {}

    bool Run(std::string& error) {
        tallies_.clear();
        for (std::size_t g = 0; g < plan_.groups.size(); ++g) {
            const SiteTestGroup& group = plan_.groups[g];
            SiteGroupTally tally;
            tally.name = group.name;
            tally.listeners = group.ports.empty() ? 0 : group.ports.size() - 1;
            tallies_.push_back(tally);
            for (std::size_t i = 0; i < group.ports.size(); ++i) {
                Module m;
                m.group = g;
                m.local = i;
                m.port = std::make_unique<Channel<SitePort>>();
                if (!m.port->Open(group.ports[i], plan_.line.baud, plan_.line.parity)) {
                    error = "cannot open " + group.ports[i] + ": " + m.port->LastError().message;
                    return false;
                }
                modules_.push_back(std::move(m));
            }
        }
        if (modules_.empty()) {
            return true;
        }
        capacity_ = SiteTestMessageCapacity(modules_.size());
        sent_.resize(kNumbers);
        for (Module& m : modules_) {
            m.port->Take();  // what was there before belongs to no message
        }
        const Clock::time_point start = Clock::now();
        const Clock::time_point end = start + plan_.duration;
        for (Module& m : modules_) {
            m.next = After(start, m);
        }
        for (;;) {
            auto soonest =
                std::min_element(modules_.begin(), modules_.end(),
                                 [](const Module& a, const Module& b) { return a.next < b.next; });
            if (soonest->next >= end) {
                break;
            }
            if (!WaitUntil(soonest->next)) {
                break;  // stopped
            }
            if (!Send(*soonest, error)) {
                return false;
            }
            soonest->next = soonest->count < capacity_ ? After(soonest->next, *soonest)
                                                       : Clock::time_point::max();
        }
        const Clock::time_point last = Clock::now() + plan_.linger;
        while (!AllHeard() && WaitUntil(std::min(last, Clock::now() + kLook)) &&
               Clock::now() < last) {
        }
        Look();
        for (Module& m : modules_) {
            if (const auto broken = m.finder.Finish(); broken && Recognised(*broken)) {
                ++tallies_[m.group].broken;
            }
        }
        Count();
        return true;
    }

  private:
    // A broken message counts only when its marker, number and length were read: a stray
    // marker in noise is no message.
    static bool Recognised(const radio::MessageOutcome& outcome) {
        return outcome.size >= radio::kMessageHeader;
    }

    // The moment after `from` the module sends its next message: exponential gaps.
    Clock::time_point After(Clock::time_point from, const Module& m) {
        const double rate = plan_.groups[m.group].messages_per_second;
        if (rate <= 0.0) {
            return Clock::time_point::max();
        }
        const double gap = std::exponential_distribution<double>(rate)(rng_);
        return from +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(gap));
    }

    // Looks at the ports until the moment; false when stopped first.
    bool WaitUntil(Clock::time_point when) {
        for (;;) {
            Look();
            const auto now = Clock::now();
            if (now >= when) {
                return !stop_.Requested();
            }
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(std::min<Clock::duration>(
                    when - now, std::chrono::duration_cast<Clock::duration>(kLook)));
            if (stop_.WaitFor(left)) {
                return false;
            }
        }
    }

    bool Send(Module& m, std::string& error) {
        const std::size_t index = static_cast<std::size_t>(&m - modules_.data());
        const std::size_t number = m.count * modules_.size() + index;
        ++m.count;
        const std::vector<std::uint8_t> message = radio::EncodeTestMessage(
            static_cast<std::uint16_t>(number), plan_.groups[m.group].message_bytes);
        Sent& s = sent_[number];
        s.sender = index;
        s.heard.assign(plan_.groups[m.group].ports.size(), false);
        numbers_.push_back(number);
        if (!m.port->Write(message.data(), message.size())) {
            error = plan_.groups[m.group].ports[m.local] + ": " + m.port->LastError().message;
            return false;
        }
        return true;
    }

    void Look() {
        for (std::size_t r = 0; r < modules_.size(); ++r) {
            Module& m = modules_[r];
            for (const std::uint8_t b : m.port->Take()) {
                const auto outcome = m.finder.OnByte(b);
                if (!outcome) {
                    continue;
                }
                if (outcome->kind != radio::MessageOutcome::Kind::Good) {
                    if (Recognised(*outcome)) {
                        ++tallies_[m.group].broken;
                    }
                    continue;
                }
                Heard(r, outcome->sequence);
            }
        }
    }

    void Heard(std::size_t receiver, std::size_t number) {
        Sent& s = sent_[number];
        if (s.heard.empty()) {
            return;  // not sent in this run: stale
        }
        const Module& by = modules_[s.sender];
        const Module& at = modules_[receiver];
        if (by.group != at.group) {
            ++tallies_[at.group].crossed;
        } else if (receiver != s.sender && !s.heard[at.local]) {
            s.heard[at.local] = true;
            ++s.heard_count;
        }
    }

    bool AllHeard() const {
        return std::all_of(numbers_.begin(), numbers_.end(), [&](std::size_t n) {
            const Sent& s = sent_[n];
            return s.heard_count + 1 >= s.heard.size();
        });
    }

    void Count() {
        for (const std::size_t n : numbers_) {
            const Sent& s = sent_[n];
            SiteGroupTally& t = tallies_[modules_[s.sender].group];
            ++t.sent;
            if (t.listeners == 0) {
                continue;
            }
            if (s.heard_count == t.listeners) {
                ++t.received;
            } else {
                ++t.lost;
            }
        }
    }

    const SiteTestPlan& plan_;
    std::vector<SiteGroupTally>& tallies_;
    const StopSource& stop_;
    std::mt19937_64 rng_;
    std::vector<Module> modules_;
    std::size_t capacity_ = 0;
    std::vector<Sent> sent_;            // by number
    std::vector<std::size_t> numbers_;  // in the order sent
};

}  // namespace

std::size_t SiteTestMessageCapacity(std::size_t modules) {
    return modules == 0 ? 0 : kNumbers / modules;
}

bool RunSiteTest(const SiteTestPlan& plan, std::vector<SiteGroupTally>& tallies,
                 const StopSource& stop, std::string& error) {
    return SiteRun(plan, tallies, stop).Run(error);
}

}  // namespace tovra
