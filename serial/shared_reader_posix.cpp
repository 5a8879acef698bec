// The process's shared reader on Linux: one thread in epoll_wait over every watched port.
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "serial/posix_fd.h"
#include "serial/shared_reader.h"

namespace tovra {

namespace {

thread_local bool on_reader_thread = false;

short PollEvents(std::uint32_t events) {
    short out = 0;
    if ((events & EPOLLIN) != 0) {
        out |= POLLIN;
    }
    if ((events & EPOLLHUP) != 0) {
        out |= POLLHUP;
    }
    if ((events & EPOLLERR) != 0) {
        out |= POLLERR;
    }
    return out;
}

class EpollReader final : public SharedReader {
  public:
    // Null when the system gives no epoll descriptor or no thread.
    static EpollReader* Make() {
        PosixFd epoll(::epoll_create1(EPOLL_CLOEXEC));
        if (!epoll.Valid()) {
            return nullptr;
        }
        auto* reader = new EpollReader(std::move(epoll));
        try {
            std::thread(&EpollReader::Run, reader).detach();
        } catch (const std::system_error&) {
            delete reader;
            return nullptr;
        }
        return reader;
    }

    std::uint64_t Watch(int fd, Handler handler) override {
        std::lock_guard lock(mutex_);
        const std::uint64_t token = ++last_token_;
        epoll_event ev{};
        ev.events = EPOLLIN;  // hang-ups and errors are always reported
        ev.data.u64 = token;
        if (::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, fd, &ev) != 0) {
            return 0;
        }
        watched_.emplace(token, Watched{fd, std::move(handler)});
        return token;
    }

    void Unwatch(std::uint64_t token) override {
        std::unique_lock lock(mutex_);
        Forget(token);
        if (on_reader_thread) {
            return;  // the handler running now is the caller itself
        }
        idle_.wait(lock, [&] { return running_ != token; });
    }

    bool OnReaderThread() const override { return on_reader_thread; }

  private:
    struct Watched {
        int fd;
        Handler handler;
        bool dropped = false;  // unwatched while its handler ran: erased once it returns
    };

    explicit EpollReader(PosixFd epoll) : epoll_(std::move(epoll)) {}
    ~EpollReader() = default;

    // Under mutex_. A handler that is running stays in the map until it returns.
    void Forget(std::uint64_t token) {
        const auto found = watched_.find(token);
        if (found == watched_.end() || found->second.dropped) {
            return;
        }
        // The descriptor is still open: its owner unwatches before closing it.
        ::epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, found->second.fd, nullptr);
        if (running_ == token) {
            found->second.dropped = true;
        } else {
            watched_.erase(found);
        }
    }

    void Run() {
        on_reader_thread = true;
        epoll_event events[64];
        for (;;) {
            const int n = ::epoll_wait(epoll_.Get(), events, 64, -1);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                // Nothing else can fail on a valid descriptor with a valid buffer; a
                // pause keeps a broken system from spinning this thread.
                ::usleep(100000);
                continue;
            }
            for (int i = 0; i < n; ++i) {
                Dispatch(events[i].data.u64, PollEvents(events[i].events));
            }
        }
    }

    void Dispatch(std::uint64_t token, short events) {
        Handler* handler = nullptr;
        {
            std::lock_guard lock(mutex_);
            // Unwatched since epoll_wait returned: its owner may be closing the port.
            const auto found = watched_.find(token);
            if (found == watched_.end() || found->second.dropped) {
                return;
            }
            handler = &found->second.handler;
            running_ = token;
        }
        // The entry stays in the map while it runs (rehashing moves no element); Unwatch
        // from another thread waits for running_ to change before it lets the handler's
        // owner go.
        const bool keep = (*handler)(events);
        {
            std::lock_guard lock(mutex_);
            const auto found = watched_.find(token);
            if (!keep) {
                Forget(token);
            }
            running_ = 0;
            if (found->second.dropped) {
                watched_.erase(found);
            }
        }
        idle_.notify_all();
    }

    PosixFd epoll_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::unordered_map<std::uint64_t, Watched> watched_;
    std::uint64_t last_token_ = 0;
    std::uint64_t running_ = 0;  // the token whose handler runs now
};

}  // namespace

SharedReader* SharedReader::Instance() {
    // Made on first use and never destroyed: its thread sleeps in epoll_wait until the
    // process ends. A child made by fork has none of its parent's threads, so it makes its
    // own. Every port's open asks: once made, no lock is taken.
    static std::mutex made_mutex;
    static std::atomic<EpollReader*> made{nullptr};
    static std::atomic<pid_t> made_in{0};
    const pid_t self = ::getpid();
    if (made_in.load(std::memory_order_acquire) == self) {
        return made.load(std::memory_order_relaxed);
    }
    std::lock_guard lock(made_mutex);
    if (made_in.load(std::memory_order_relaxed) != self) {
        made.store(EpollReader::Make(), std::memory_order_relaxed);
        made_in.store(self, std::memory_order_release);
    }
    return made.load(std::memory_order_relaxed);
}

}  // namespace tovra
