#include "fleet/stop_source.h"

#include <utility>

namespace tovra {

void StopSource::Request(int signal) {
    std::lock_guard lock(mutex_);
    int none = 0;
    if (!signal_.compare_exchange_strong(none, signal != 0 ? signal : -1)) {
        return;
    }
    cv_.notify_all();
    for (const auto& wake : wakes_) {
        wake();
    }
}

bool StopSource::WaitUntil(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_until(lock, deadline, [this] { return Requested(); });
}

StopSource::Subscription::Subscription(const StopSource& source, std::function<void()> wake)
    : source_(source) {
    std::lock_guard lock(source_.mutex_);
    entry_ = source_.wakes_.insert(source_.wakes_.end(), std::move(wake));
}

StopSource::Subscription::~Subscription() {
    std::lock_guard lock(source_.mutex_);
    source_.wakes_.erase(entry_);
}

}  // namespace tovra
