#include "ledger/grouped_writer.h"

namespace tovra {

bool GroupedWriter::Write(const std::string& line) {
    Queued mine{&line};
    std::unique_lock lock(mutex_);
    queue_.push_back(&mine);
    while (!mine.done) {
        if (writing_) {
            written_.wait(lock);
            continue;
        }
        // No write going on: this thread writes everything queued, its own line among it.
        std::vector<Queued*> group;
        group.swap(queue_);
        writing_ = true;
        lock.unlock();
        std::string text;
        if (group.size() == 1) {
            text = *group.front()->line;
        } else {
            std::size_t size = 0;
            for (const Queued* q : group) {
                size += q->line->size();
            }
            text.reserve(size);
            for (const Queued* q : group) {
                text += *q->line;
            }
        }
        bool ok = false;
        try {
            ok = write_(text);
        } catch (...) {
            ok = false;  // out of memory, say: the group is not kept, and nobody waits forever
        }
        lock.lock();
        writing_ = false;
        for (Queued* q : group) {
            q->ok = ok;
            q->done = true;
        }
        written_.notify_all();
    }
    return mine.ok;
}

std::size_t GroupedWriter::Waiting() const {
    const std::lock_guard lock(mutex_);
    return queue_.size();
}

}  // namespace tovra
