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
    // Packets that overlap on the air at the same spreading factor are lost; false hears
    // every packet as if it had the air to itself.
    bool collisions = true;
};

// How the module cuts the data arriving on its UART into packets: it sends what it holds
// once the UART has been quiet for the time of kPauseBytes bytes at its speed (at least
// kShortestPause), or at once when kMaxPacketBytes are held.
inline constexpr std::size_t kPauseBytes = 3;
inline constexpr std::chrono::microseconds kShortestPause{1000};
inline constexpr std::size_t kMaxPacketBytes = 64;
// How long after a packet's time on air a radio judges it, so that the announcement of a
// packet that started just before its end has arrived.
inline constexpr std::chrono::microseconds kCollisionGuard{2000};

// A module's radio on a shared air: a folder in which every radio binds a Unix datagram
// socket, so that the modules of one process and of other processes meet. A packet is
// announced to every other radio in the folder when it is cut, with its time on air (at the
// sender's settings then) as an interval of the machine's steady clock, its band and its
// spreading factor. A radio hears it once that time has passed (and kCollisionGuard more),
// only when its own frequency, spreading factor, bandwidth and net id are those of the
// sender both when the packet is announced and when it ends, and never hears itself.
//
// Collisions: a packet is lost to a radio when another packet it knows of (one announced to
// it, of any net id, or one it sent itself) has the same spreading factor, a band
// (frequency +- bandwidth / 2) that overlaps the packet's, and a time on air that overlaps
// the packet's. Both are then lost, to every radio. Packets at other spreading factors pass
// each other; there is no capture of the stronger one. Runs its own thread between Start and
// Stop.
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
    // Stops the thread, drops what was heard and not delivered yet and removes the socket;
    // packets it announced already are heard all the same.
    void Stop();

    // Data bytes from the UART (never request frames), in order; any thread.
    void FromUart(const std::uint8_t* data, std::size_t n);

    // Packets put on the air and heard (after the faults), for tests.
    std::size_t PacketsSent() const;
    std::size_t PacketsHeard() const;
    // Packets tuned to this radio that it lost in a collision.
    std::size_t PacketsCollided() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tovra::sim
