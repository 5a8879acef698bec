#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/module_settings.h"

namespace tovra::sim {

// What the air does to the packets a module hears. Each share is of packets, 0..1.
struct AirFaults {
    double loss = 0.0;       // never heard
    double corrupt = 0.0;    // heard with one byte changed
    double duplicate = 0.0;  // heard twice
    int delay_ms = 0;        // each heard up to this much later, at random: may reorder them
    unsigned seed = 1;       // the same seed and packets give the same faults
};

// How the module cuts the data arriving on its UART into packets: it sends what it holds
// once the UART has been quiet for the time of kPauseBytes bytes at its speed (at least
// kShortestPause), or at once when kMaxPacketBytes are held.
inline constexpr std::size_t kPauseBytes = 3;
inline constexpr std::chrono::microseconds kShortestPause{1000};
inline constexpr std::size_t kMaxPacketBytes = 64;

// A module's radio on a shared air: a folder in which every radio binds a Unix datagram
// socket, so that the modules of one process and of other processes meet. A packet goes
// out once its time on air (at the sender's settings when it is cut) has passed, to every
// other radio in the folder; a radio hears it only when its own frequency, spreading
// factor, bandwidth and net id are those of the sender, and never hears itself. Runs its
// own thread between Start and Stop.
class AirStation {
  public:
    struct Hooks {
        std::function<SettingsBlock()> settings;  // the module's settings now
        std::function<AirFaults()> faults;        // read for every packet heard
        // Writes what was heard to the module's UART; on the station's thread.
        std::function<void(const std::vector<std::uint8_t>&)> deliver;
    };

    AirStation(std::string folder, Hooks hooks);
    ~AirStation();
    AirStation(const AirStation&) = delete;
    AirStation& operator=(const AirStation&) = delete;

    // Makes the folder if needed, binds the station's socket and starts the thread. False
    // with the reason in error.
    bool Start(std::string& error);
    // Stops the thread, drops what is not sent yet and removes the socket.
    void Stop();

    // Data bytes from the UART (never request frames), in order; any thread.
    void FromUart(const std::uint8_t* data, std::size_t n);

    // Packets put on the air and heard (after the faults), for tests.
    std::size_t PacketsSent() const;
    std::size_t PacketsHeard() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tovra::sim
