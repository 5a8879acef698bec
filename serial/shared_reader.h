#pragma once

#include <cstdint>
#include <functional>

namespace tovra {

// One thread for the whole process that sleeps until any of the ports given to it has bytes
// (or hangs up) and then calls that port's handler: a batch of many ports costs one
// thread and one wake-up per round of replies, not a thread per port. Handlers run one at
// a time, on that thread, so each must return quickly (the channel's OnByte does).
//
// Instance() is null where there is none (no such facility on this system, or it could
// not be made); a channel then runs a reader thread of its own.
class SharedReader {
  public:
    // Called with what the descriptor reported (POLLIN, POLLHUP, POLLERR as poll gives
    // them). Returns false to be called no more: the port is gone.
    using Handler = std::function<bool(short events)>;

    static SharedReader* Instance();

    // Starts watching fd; a token for Unwatch, or 0 when the system refused.
    virtual std::uint64_t Watch(int fd, Handler handler) = 0;
    // Stops watching before fd is closed. Once this returns, the handler is not running
    // and is never called again; called from inside a handler, it only ends later calls.
    virtual void Unwatch(std::uint64_t token) = 0;
    // True on the thread that runs the handlers.
    virtual bool OnReaderThread() const = 0;

  protected:
    SharedReader() = default;
    ~SharedReader() = default;
};

}  // namespace tovra
