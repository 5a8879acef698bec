#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tovra {

// How a write by a deadline ended; `error` is the errno of a failure.
struct PosixWriteEnd {
    enum class Kind {
        Ok,          // every byte went
        TimedOut,    // the deadline passed while the descriptor had no room
        PutFailed,   // the write itself failed
        WaitFailed,  // waiting for room failed
        HungUp,      // the other side hung up while there was no room
    };
    Kind kind = Kind::Ok;
    int error = 0;
};

// write(2) or send(2) with its flags: what puts bytes into the descriptor.
using PosixPut = ssize_t (*)(int fd, const void* data, std::size_t size);

// Puts `size` bytes into a non-blocking descriptor by `deadline`: `put` as often as it
// takes, waiting in poll for room while the descriptor's buffer is full, and again after a
// signal. `sent` counts what went, also when it ends early.
PosixWriteEnd WriteByDeadline(int fd, PosixPut put, const std::uint8_t* data, std::size_t size,
                              std::size_t& sent, std::chrono::steady_clock::time_point deadline);

}  // namespace tovra
