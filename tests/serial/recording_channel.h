/*
 * RecordingHooks stores what a serial channel's reader delivers (each byte, the thread that
 * delivered it, and port-lost reports) so that a test thread can read it back while the reader
 * runs. Byte data and the thread id sit under a mutex, and the counters are atomics, so each
 * getter may be called at any time. RecordingChannel is the Channel built on these hooks.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "serial/cx_serial.h"

namespace tovra::test {

// Hooks that keep what they saw, for tests to inspect from their own thread.
class RecordingHooks : public CXSerial {
  public:
    explicit RecordingHooks(const Construction& made) : CXSerial(made) {}

    // Returns a copy taken under the lock, so the caller can inspect it while the reader keeps
    // appending.
    std::vector<std::uint8_t> Bytes() const {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    std::size_t ByteCount() const {
        std::lock_guard lock(mutex_);
        return bytes_.size();
    }
    std::thread::id ReaderThread() const {
        std::lock_guard lock(mutex_);
        return reader_thread_;
    }
    int PortLostCount() const { return port_lost_.load(); }
    std::size_t BytesAfterPortLost() const { return bytes_after_lost_.load(); }

  protected:
    // Counting bytes that arrive after a port-lost report lets a test check that delivery stops
    // once the port is gone.
    void OnByte(unsigned char b) override {
        std::lock_guard lock(mutex_);
        bytes_.push_back(b);
        reader_thread_ = std::this_thread::get_id();
        if (port_lost_.load() > 0) {
            ++bytes_after_lost_;
        }
    }
    void OnPortLost() override { ++port_lost_; }

  private:
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> bytes_;
    std::thread::id reader_thread_;
    std::atomic<int> port_lost_{0};
    std::atomic<std::size_t> bytes_after_lost_{0};
};

// A channel with recording hooks.
using RecordingChannel = Channel<RecordingHooks>;

}  // namespace tovra::test
