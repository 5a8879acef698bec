#pragma once

#include <chrono>

#include "serial/posix_fd.h"

namespace tovra {

// A pipe that one thread raises to end another thread's waits: the serial reader's, the
// network reader's and the simulated module's. Every wait goes through here or polls Fd(),
// so a stop request interrupts it at once. Both ends are non-blocking and close on exec.
class PosixStopSignal {
  public:
    using Clock = std::chrono::steady_clock;

    // Makes the pipe if there is none yet; false when the system gives none.
    bool Open();
    void Close();
    bool Valid() const { return read_.Valid() && write_.Valid(); }
    int Fd() const { return read_.Get(); }  // -1 when closed: poll then ignores it

    void Raise();
    // Back to the lowered state; only while no thread waits on it.
    void Lower();
    bool Raised() const;
    // Waits until the deadline or a raise; true when raised.
    bool WaitUntil(Clock::time_point deadline) const;
    bool WaitFor(std::chrono::nanoseconds timeout) const {
        return WaitUntil(Clock::now() + timeout);
    }

  private:
    PosixFd read_;
    PosixFd write_;
};

}  // namespace tovra
