#include "sim/air_station.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <type_traits>

#include "radio/module_radio.h"
#include "serial/posix_fd.h"
#include "serial/posix_stop_signal.h"
#include "settings/field_table.h"
#include "sim/line_setting.h"

namespace tovra::sim {

namespace air {
// A packet's place on the air: who sent it, when and where. Times are nanoseconds of the
// steady clock, which every process on the machine shares.
struct Transmission {
    std::uint64_t station = 0;
    std::uint64_t seq = 0;
    std::int64_t start_ns = 0;
    std::int64_t end_ns = 0;
    double frequency_hz = 0.0;
    double bandwidth_hz = 0.0;
    std::uint32_t spreading_factor = 0;
};
static_assert(std::is_trivially_copyable_v<Transmission>);
}  // namespace air
using air::Transmission;

namespace {
using Clock = std::chrono::steady_clock;

// A datagram: the magic, the sender's tuning, the transmission, the packet.
constexpr std::array<std::uint8_t, 4> kMagic{'T', 'A', 'I', 'R'};
// Who hears whom: the settings block with only the bytes of the link fields (those two
// modules must share to hear each other) kept, the others zero.
using Tuning = SettingsBlock;

constexpr std::size_t kHeaderSize =
    kMagic.size() + std::tuple_size_v<Tuning> + sizeof(Transmission);

// Lost to each other: the same spreading factor, bands and times on air that overlap.
bool Collide(const Transmission& a, const Transmission& b) {
    return a.spreading_factor == b.spreading_factor && a.start_ns < b.end_ns &&
           b.start_ns < a.end_ns &&
           std::abs(a.frequency_hz - b.frequency_hz) < (a.bandwidth_hz + b.bandwidth_hz) / 2;
}

std::int64_t Nanoseconds(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

Tuning TuningOf(const SettingsBlock& block) {
    Tuning tuning{};
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (IsLinkField(FieldAtBlockOffset(i))) {
            tuning[i] = block[i];
        }
    }
    return tuning;
}

ModuleSettings Decoded(const SettingsBlock& block) {
    ModuleSettings s;
    DecodeSettingsBlock(block.data(), s);
    return s;
}

std::atomic<unsigned> station_count{0};
}  // namespace

struct AirStation::Impl {
    // A packet heard, waiting until its time on air (and the guard) has passed.
    struct Arriving {
        Transmission tx;
        Tuning tuning{};
        std::vector<std::uint8_t> bytes;
    };

    Impl(std::string f, Hooks h) : folder(std::move(f)), hooks(std::move(h)) {}

    const std::string folder;
    const Hooks hooks;
    std::string name;  // the socket's file name in the folder
    std::uint64_t id = 0;
    PosixFd socket;
    PosixStopSignal wake;
    PosixStopSignal stop;
    std::thread thread;
    std::atomic<std::size_t> sent{0};
    std::atomic<std::size_t> heard{0};
    std::atomic<std::size_t> collided{0};

    // From the UART, under mutex.
    std::mutex mutex;
    std::vector<std::uint8_t> pending;
    Clock::time_point last_byte;
    std::deque<std::vector<std::uint8_t>> full;  // cut because kMaxPacketBytes were held

    // The thread's own.
    std::uint64_t next_seq = 0;
    Clock::time_point radio_free;
    // Every transmission this radio knows of (its own and those announced to it) that may
    // still overlap a packet not judged yet; longest: the longest time on air among them.
    std::vector<Transmission> known;
    std::int64_t longest_ns = 0;
    std::multimap<Clock::time_point, Arriving> arriving;
    std::multimap<Clock::time_point, std::vector<std::uint8_t>> incoming;
    std::mt19937 rng;

    void Run();
    Clock::time_point TakeCut(Clock::time_point now);
    void Schedule(std::vector<std::uint8_t> packet, Clock::time_point now);
    void Broadcast(const Transmission& tx, const Tuning& tuning,
                   const std::vector<std::uint8_t>& bytes);
    void Receive(Clock::time_point now);
    void Know(const Transmission& tx);
    void Judge(const Arriving& packet, Clock::time_point now);
    bool Chance(double share) {
        return share > 0.0 && std::uniform_real_distribution<double>(0.0, 1.0)(rng) < share;
    }
};

namespace {

// Removes the sockets of stations that ended without a word (kill -9): nothing listens on
// them, which a connect tells without sending anything.
void SweepStale(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* e = ::readdir(dir)) {
        const std::string path = folder + "/" + e->d_name;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        struct stat st {};
        if (path.size() >= sizeof addr.sun_path || ::lstat(path.c_str(), &st) != 0 ||
            !S_ISSOCK(st.st_mode)) {
            continue;
        }
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        PosixFd probe(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (probe.Valid() &&
            ::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 &&
            errno == ECONNREFUSED) {
            ::unlink(path.c_str());
        }
    }
    ::closedir(dir);
}

}  // namespace

bool AirStation::Start(std::string& error) {
    Impl& d = *impl_;
    std::error_code ec;
    std::filesystem::create_directories(d.folder, ec);
    if (ec) {
        error = "cannot make the air's folder " + d.folder + ": " + ec.message();
        return false;
    }
    SweepStale(d.folder);
    // The process id alone may be that of a process killed before: a random part keeps a
    // new station from meeting the socket an old one left behind.
    std::random_device entropy;
    char unique[17];
    std::snprintf(unique, sizeof unique, "%08x%08x", entropy(), entropy());
    d.name = std::to_string(::getpid()) + "." + std::to_string(station_count++) + "." + unique;
    d.id = (static_cast<std::uint64_t>(entropy()) << 32) ^ entropy() ^
           (static_cast<std::uint64_t>(::getpid()) << 16) ^ station_count;
    const std::string path = d.folder + "/" + d.name;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        error = "the air's folder " + d.folder + " has too long a name for a socket";
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    d.socket.Reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!d.socket.Valid() ||
        ::bind(d.socket.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        error = "cannot join the air in " + d.folder + ": " + std::strerror(errno);
        d.socket.Reset();
        return false;
    }
    if (!d.wake.Open() || !d.stop.Open()) {
        error = "cannot create the air's signals";
        Stop();
        return false;
    }
    d.stop.Lower();
    d.rng.seed(d.hooks.faults().seed);
    d.radio_free = Clock::now();
    try {
        d.thread = std::thread([&d] { d.Run(); });
    } catch (const std::system_error& e) {
        error = std::string("cannot start the air's thread: ") + e.what();
        Stop();
        return false;
    }
    return true;
}

void AirStation::Stop() {
    Impl& d = *impl_;
    d.stop.Raise();
    if (d.thread.joinable()) {
        d.thread.join();
    }
    if (d.socket.Valid()) {
        ::unlink((d.folder + "/" + d.name).c_str());
        d.socket.Reset();
    }
    d.arriving.clear();
    d.incoming.clear();
    d.known.clear();
}

void AirStation::FromUart(const std::uint8_t* data, std::size_t n) {
    Impl& d = *impl_;
    {
        std::lock_guard lock(d.mutex);
        for (std::size_t i = 0; i < n; ++i) {
            d.pending.push_back(data[i]);
            if (d.pending.size() == kMaxPacketBytes) {
                d.full.push_back(std::move(d.pending));
                d.pending.clear();
            }
        }
        d.last_byte = Clock::now();
    }
    d.wake.Raise();
}

// Packets cut since the last look, scheduled; returns when the held bytes are due to be cut.
Clock::time_point AirStation::Impl::TakeCut(Clock::time_point now) {
    const SettingsBlock block = hooks.settings();
    const auto pause = std::max<Clock::duration>(
        kShortestPause, ByteTime(ModuleUart(block[0], block[1])) * kPauseBytes);
    std::deque<std::vector<std::uint8_t>> packets;
    Clock::time_point due = Clock::time_point::max();
    {
        std::lock_guard lock(mutex);
        packets.swap(full);
        if (!pending.empty()) {
            if (now - last_byte >= pause) {
                packets.push_back(std::move(pending));
                pending.clear();
            } else {
                due = last_byte + pause;
            }
        }
    }
    for (auto& p : packets) {
        Schedule(std::move(p), now);
    }
    return due;
}

// The radio sends one packet at a time, each for its time on air at the settings it has
// when the packet is cut; every other radio learns of it at once. A module with settings
// outside the known codes sends nothing.
void AirStation::Impl::Schedule(std::vector<std::uint8_t> packet, Clock::time_point now) {
    const SettingsBlock block = hooks.settings();
    const ModuleSettings settings = Decoded(block);
    const auto modulation = radio::ModulationOf(settings);
    const auto on_air = radio::ModuleTimeOnAir(settings, static_cast<unsigned>(packet.size()));
    if (!modulation || !on_air) {
        return;
    }
    const Clock::time_point start = std::max(now, radio_free);
    radio_free = start + std::chrono::duration_cast<Clock::duration>(*on_air);
    Transmission tx;
    tx.station = id;
    tx.seq = next_seq++;
    tx.start_ns = Nanoseconds(start);
    tx.end_ns = Nanoseconds(radio_free);
    tx.frequency_hz = settings.RfFrequency * 1e6;
    tx.bandwidth_hz = modulation->bandwidth_hz;
    tx.spreading_factor = modulation->spreading_factor;
    Know(tx);  // while it sends, the radio hears nothing at its own spreading factor
    Broadcast(tx, TuningOf(block), packet);
}

void AirStation::Impl::Broadcast(const Transmission& tx, const Tuning& tuning,
                                 const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> datagram(kMagic.begin(), kMagic.end());
    datagram.insert(datagram.end(), tuning.begin(), tuning.end());
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&tx);
    datagram.insert(datagram.end(), raw, raw + sizeof tx);
    datagram.insert(datagram.end(), bytes.begin(), bytes.end());
    ++sent;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* e = ::readdir(dir)) {
        const std::string entry = e->d_name;
        if (entry == "." || entry == ".." || entry == name) {
            continue;  // a radio does not hear itself
        }
        const std::string path = folder + "/" + entry;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (path.size() >= sizeof addr.sun_path) {
            continue;
        }
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        const ssize_t n =
            ::sendto(socket.Get(), datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        if (n < 0 && errno == ECONNREFUSED) {
            ::unlink(path.c_str());  // left behind by a module that ended without a word
        }
        // A receiver that cannot take it (EAGAIN) simply does not hear it.
    }
    ::closedir(dir);
}

// Keeps tx, and forgets transmissions too old to overlap any packet still to come: one
// still to be judged started at most the longest time on air known before now.
void AirStation::Impl::Know(const Transmission& tx) {
    longest_ns = std::max(longest_ns, tx.end_ns - tx.start_ns);
    const std::int64_t horizon =
        tx.start_ns - 2 * longest_ns - std::chrono::nanoseconds(std::chrono::seconds(1)).count();
    if (!known.empty() && known.front().end_ns < horizon) {
        known.erase(std::remove_if(known.begin(), known.end(),
                                   [&](const Transmission& k) { return k.end_ns < horizon; }),
                    known.end());
    }
    known.push_back(tx);
}

void AirStation::Impl::Receive(Clock::time_point now) {
    std::uint8_t buf[kHeaderSize + 4 * kMaxPacketBytes];
    for (;;) {
        const ssize_t n = ::recv(socket.Get(), buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        const auto size = static_cast<std::size_t>(n);
        if (size <= kHeaderSize || !std::equal(kMagic.begin(), kMagic.end(), buf)) {
            continue;
        }
        Arriving packet;
        std::copy(buf + kMagic.size(), buf + kMagic.size() + packet.tuning.size(),
                  packet.tuning.begin());
        std::memcpy(&packet.tx, buf + kMagic.size() + packet.tuning.size(), sizeof packet.tx);
        packet.bytes.assign(buf + kHeaderSize, buf + size);
        Know(packet.tx);
        if (packet.tuning != TuningOf(hooks.settings())) {
            continue;  // another channel or net: it only counts for collisions
        }
        const Clock::time_point due = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::nanoseconds(packet.tx.end_ns))) +
                                      kCollisionGuard;
        arriving.emplace(std::max(due, now), std::move(packet));
    }
}

// Once a packet's time on air is over: heard if still tuned alike (as when it began) and
// nothing collided with it, then the air's faults.
void AirStation::Impl::Judge(const Arriving& packet, Clock::time_point now) {
    if (packet.tuning != TuningOf(hooks.settings())) {
        return;  // another channel, or another net
    }
    const AirFaults f = hooks.faults();
    if (f.collisions) {
        for (const Transmission& k : known) {
            if ((k.station != packet.tx.station || k.seq != packet.tx.seq) &&
                Collide(k, packet.tx)) {
                ++collided;
                return;
            }
        }
    }
    if (Chance(f.loss)) {
        return;
    }
    std::vector<std::uint8_t> bytes = packet.bytes;
    if (Chance(f.corrupt)) {
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(rng);
        bytes[at] ^= static_cast<std::uint8_t>(std::uniform_int_distribution<int>(1, 255)(rng));
    }
    const int copies = Chance(f.duplicate) ? 2 : 1;
    for (int c = 0; c < copies; ++c) {
        const auto extra = std::chrono::milliseconds(
            f.delay_ms > 0 ? std::uniform_int_distribution<int>(0, f.delay_ms)(rng) : 0);
        incoming.emplace(now + extra, bytes);
    }
}

void AirStation::Impl::Run() {
    for (;;) {
        const Clock::time_point now = Clock::now();
        Clock::time_point deadline = TakeCut(now);
        while (!arriving.empty() && arriving.begin()->first <= now) {
            Judge(arriving.begin()->second, now);
            arriving.erase(arriving.begin());
        }
        while (!incoming.empty() && incoming.begin()->first <= now) {
            ++heard;
            hooks.deliver(incoming.begin()->second);
            incoming.erase(incoming.begin());
        }
        if (!arriving.empty()) {
            deadline = std::min(deadline, arriving.begin()->first);
        }
        if (!incoming.empty()) {
            deadline = std::min(deadline, incoming.begin()->first);
        }
        pollfd fds[3] = {{socket.Get(), POLLIN, 0}, {wake.Fd(), POLLIN, 0}, {stop.Fd(), POLLIN, 0}};
        timespec ts{};
        timespec* timeout = nullptr;
        if (deadline != Clock::time_point::max()) {
            const auto left = std::max<Clock::duration>(deadline - Clock::now(), {});
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            ts = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
            timeout = &ts;
        }
        if (::ppoll(fds, 3, timeout, nullptr) < 0 && errno != EINTR) {
            return;
        }
        if (fds[2].revents != 0) {
            return;
        }
        if (fds[1].revents != 0) {
            wake.Lower();
        }
        if (fds[0].revents != 0) {
            Receive(Clock::now());
        }
    }
}

AirStation::AirStation(std::string folder, Hooks hooks)
    : impl_(std::make_unique<Impl>(std::move(folder), std::move(hooks))) {}

AirStation::~AirStation() {
    Stop();
}

std::size_t AirStation::PacketsSent() const {
    return impl_->sent.load();
}

std::size_t AirStation::PacketsHeard() const {
    return impl_->heard.load();
}

std::size_t AirStation::PacketsCollided() const {
    return impl_->collided.load();
}

}  // namespace tovra::sim
