/*
 * Queues the wParam of each posted message whose number matches message_, for a waiting thread to
 * take in order until a deadline. The stop subscription wakes every waiter.
 */
#include "fleet/notification_queue.h"

namespace tovra {

NotificationQueue::NotificationQueue(std::uint32_t message, const StopSource& stop)
    : message_(message), stop_(stop), wake_on_stop_(stop, [this] {
          // Notifying under the lock keeps a waiter that has just checked its predicate from
          // missing the wake before it sleeps.
          std::lock_guard lock(mutex_);
          cv_.notify_all();
      }) {}

void NotificationQueue::Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t) {
    if (message == 0 || message != message_) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        codes_.push_back(wParam);
    }
    cv_.notify_one();
}

std::optional<std::uintptr_t> NotificationQueue::WaitUntil(
    std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // A stop wins over queued codes: once requested, nothing is returned even while codes wait.
    if (!cv_.wait_until(lock, deadline, [this] { return !codes_.empty() || stop_.Requested(); }) ||
        stop_.Requested()) {
        return std::nullopt;
    }
    const std::uintptr_t code = codes_.front();
    codes_.pop_front();
    return code;
}

void NotificationQueue::Clear() {
    std::lock_guard lock(mutex_);
    codes_.clear();
}

}  // namespace tovra
