#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>

namespace tovra {

// Ends every wait of a run at once: requested when the user interrupts it (Ctrl+C) or the
// session ends (SIGTERM, SIGHUP; a console closing on Windows). Waiters either wait here
// or subscribe a wake-up for their own condition variable. Any thread may use it.
class StopSource {
  public:
    // The first request wins; its signal number sets the exit code (128 + signal).
    void Request(int signal);
    bool Requested() const { return signal_.load() != 0; }
    int Signal() const { return signal_.load(); }

    // True once stopped, false when the deadline passed first.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline) const;
    bool WaitFor(std::chrono::milliseconds time) const {
        return WaitUntil(std::chrono::steady_clock::now() + time);
    }

    // Runs wake on the requesting thread when a stop is requested, for as long as it lives.
    // wake must be quick and must not use this source.
    class Subscription {
      public:
        Subscription(const StopSource& source, std::function<void()> wake);
        ~Subscription();
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;

      private:
        const StopSource& source_;
        std::list<std::function<void()>>::iterator entry_;
    };

  private:
    std::atomic<int> signal_{0};
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    mutable std::list<std::function<void()>> wakes_;
};

}  // namespace tovra
