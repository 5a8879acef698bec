#include "cli/append_file.h"

namespace tovra::cli {

bool AppendFile::Append(const std::string& line) {
    if (!WriteAtEnd(line)) {
        return false;
    }
    const std::uint64_t mine = ++written_;
    std::lock_guard lock(flush_mutex_);
    if (flushed_ >= mine) {
        return true;  // a flush that started after this write took it to disk
    }
    const std::uint64_t upto = written_.load();
    if (!Flush()) {
        return false;
    }
    flushed_ = upto;
    return true;
}

std::string AppendFile::Error() const {
    std::lock_guard lock(error_mutex_);
    return error_;
}

void AppendFile::SetError(const std::string& error) {
    std::lock_guard lock(error_mutex_);
    error_ = error;
}

}  // namespace tovra::cli
