#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "ledger/grouped_writer.h"

namespace tovra {

// A file that only grows, shared by the threads of a run and by other processes: each
// Append's line goes in whole at the end of the file, flushed to disk before it returns,
// so that readers never see half of it however the writers interleave or end. Lines that
// threads append at about the same time go in together, in one write and one flush
// (GroupedWriter); when that fails, every one of them fails.
class AppendFile {
  public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Creates the file (readable by the user only) and missing parent directories. False
    // with Error() saying why, also when the path is no regular file (a FIFO, a device):
    // opening never blocks.
    bool Open(const std::string& path);
    bool IsOpen() const;
    // An exclusive hold on the file against other processes that lock it (advisory: writers
    // that do not lock still append); waits for it. Other threads of this process are not
    // kept out: that is the caller's mutex.
    bool Lock();
    void Unlock();
    // line must end in '\n'. When the file does not end in a line end (a writer ended in
    // the middle of one), a line end goes first so that this line stays whole. Returns once
    // the line is on disk; false (Error() says why) when it, or the write it went in with,
    // failed. Any thread.
    bool Append(const std::string& line);
    std::string Error() const;

  private:
    // The OS parts: open or create the file for appending; one write of the whole text at
    // the end; the file's data to disk.
    bool OpenFile(const std::string& path);
    bool WriteAtEnd(const std::string& line);
    bool Flush();
    void SetError(const std::string& error);

    std::intptr_t handle_ = -1;
    std::string path_;
    mutable std::mutex error_mutex_;  // threads that fail at once
    std::string error_;
    // Threads that append at once share a write and a flush.
    GroupedWriter groups_{[this](const std::string& text) { return WriteAtEnd(text) && Flush(); }};
};

}  // namespace tovra
