#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tovra {

// Lines that threads hand in at about the same time, written together (the ports of a
// batch record at once): the first thread to find no write going on writes every line
// queued by then, in the order they came, with one call of `write` (one write to the file,
// one flush to disk), and each thread learns whether its line went in; lines that come
// meanwhile wait for that write to end and go in the next one. A write that fails fails
// every line in it: no caller goes on as if its line were kept.
class GroupedWriter {
  public:
    // Writes the text (whole lines, one after the other) and makes it durable; false when
    // it could not.
    using WriteText = std::function<bool(const std::string& text)>;

    explicit GroupedWriter(WriteText write) : write_(std::move(write)) {}
    GroupedWriter(const GroupedWriter&) = delete;
    GroupedWriter& operator=(const GroupedWriter&) = delete;

    // Returns once the line was written with the others of its group: true when that write
    // succeeded. Any thread.
    bool Write(const std::string& line);

    // Lines waiting for the write after the one going on.
    std::size_t Waiting() const;

  private:
    // A caller's line while it waits. Each caller waits on its own condition, so that the
    // end of a write wakes the callers whose lines were in it and the one that writes
    // next, not every caller waiting (hundreds in a large batch). Shared, so that the
    // writer can wake them after letting go of the lock (a caller woken under it would
    // only wait again, for the lock) while a caller that saw its line done has returned.
    struct Queued {
        explicit Queued(const std::string& l) : line(l) {}
        const std::string& line;
        std::condition_variable wake;
        bool done = false;
        bool ok = false;
    };

    const WriteText write_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Queued>> queue_;
    bool writing_ = false;
};

}  // namespace tovra
