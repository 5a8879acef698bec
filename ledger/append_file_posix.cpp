#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "ledger/append_file.h"
#include "ledger/ledger_stop.h"
#include "ledger/regular_file.h"

namespace tovra {

namespace {

bool EndsInLineEnd(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size == 0) {
        return true;
    }
    char last = '\n';
    return ::pread(fd, &last, 1, st.st_size - 1) != 1 || last == '\n';
}

}  // namespace

AppendFile::~AppendFile() {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
    }
}

bool AppendFile::OpenFile(const std::string& path) {
    // Open for reading too: Append looks at the last byte. Without blocking: a FIFO would
    // wait for a writer in open().
    const int fd =
        ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) {
        SetError("cannot open " + path + ": " + std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        SetError(path + " is " + KindOfFile(st.st_mode) + ", not a file the ledger can be kept in");
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    handle_ = fd;
    return true;
}

bool AppendFile::Lock() {
    // Tried again and again rather than waited for in the kernel, so that a stop ends the
    // wait for another station that holds the lock.
    for (;;) {
        if (::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            SetError("cannot lock " + path_ + ": " + std::strerror(errno));
            return false;
        }
        if (LedgerStopScope::Requested()) {
            SetError("stopped while waiting for another station's lock on " + path_);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void AppendFile::Unlock() {
    ::flock(static_cast<int>(handle_), LOCK_UN);
}

bool AppendFile::IsOpen() const {
    return handle_ >= 0;
}

bool AppendFile::WriteAtEnd(const std::string& line) {
    const int fd = static_cast<int>(handle_);
    const std::string text = EndsInLineEnd(fd) ? line : "\n" + line;
    // One write: with O_APPEND the kernel puts it whole at the end, whoever else appends.
    ssize_t n = 0;
    do {
        n = ::write(fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(text.size())) {
        SetError("cannot append to " + path_ + ": " +
                 (n < 0 ? std::strerror(errno) : std::string("the disk took only part of it")));
        return false;
    }
    return true;
}

bool AppendFile::Flush() {
    if (::fsync(static_cast<int>(handle_)) != 0) {
        SetError("cannot flush " + path_ + " to disk: " + std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace tovra
