#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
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
    struct Queued {
        const std::string* line;
        bool done = false;
        bool ok = false;
    };

    const WriteText write_;
    mutable std::mutex mutex_;
    std::condition_variable written_;
    std::vector<Queued*> queue_;
    bool writing_ = false;
};

}  // namespace tovra
