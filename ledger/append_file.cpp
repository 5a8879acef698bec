#include "ledger/append_file.h"

#include <filesystem>

namespace tovra {

bool AppendFile::Open(const std::string& path) {
    path_ = path;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) {
            SetError("cannot create " + parent.string() + ": " + ec.message());
            return false;
        }
    }
    return OpenFile(path);
}

bool AppendFile::Append(const std::string& line) {
    return groups_.Write(line);
}

std::string AppendFile::Error() const {
    std::lock_guard lock(error_mutex_);
    return error_;
}

void AppendFile::SetError(const std::string& error) {
    std::lock_guard lock(error_mutex_);
    error_ = error;
}

}  // namespace tovra
