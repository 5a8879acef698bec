#include "ledger/grouped_writer.h"

namespace tovra {

bool GroupedWriter::Write(const std::string& line) {
    const auto mine = std::make_shared<Queued>(line);
    std::unique_lock lock(mutex_);
    queue_.push_back(mine);
    while (!mine->done) {
        if (writing_) {
            mine->wake.wait(lock);
            continue;
        }
        // No write going on: this thread writes everything queued, its own line among it.
        std::vector<std::shared_ptr<Queued>> group;
        group.swap(queue_);
        writing_ = true;
        lock.unlock();
        bool ok = false;
        try {
            if (group.size() == 1) {
                ok = write_(group.front()->line);
            } else {
                std::string text;
                std::size_t size = 0;
                for (const auto& q : group) {
                    size += q->line.size();
                }
                text.reserve(size);
                for (const auto& q : group) {
                    text += q->line;
                }
                ok = write_(text);
            }
        } catch (...) {
            ok = false;  // out of memory, say: the group is not kept, and nobody waits forever
        }
        lock.lock();
        writing_ = false;
        for (const auto& q : group) {
            q->ok = ok;
            q->done = true;
        }
        // The next write is for the first line that came meanwhile.
        const std::shared_ptr<Queued> next = queue_.empty() ? nullptr : queue_.front();
        lock.unlock();
        for (const auto& q : group) {
            q->wake.notify_one();
        }
        if (next) {
            next->wake.notify_one();
        }
        return mine->ok;  // its own line was in the group it wrote
    }
    return mine->ok;
}

std::size_t GroupedWriter::Waiting() const {
    const std::lock_guard lock(mutex_);
    return queue_.size();
}

}  // namespace tovra
