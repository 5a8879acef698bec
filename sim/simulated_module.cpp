#include "sim/simulated_module.h"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>
#include <thread>

#include "serial/posix_fd.h"
#include "serial/posix_stop_signal.h"
#include "sim/air_station.h"
#include "sim/line_setting.h"
#include "sim/line_writer.h"
#include "sim/module_replies.h"
#include "sim/port_link.h"
#include "sim/pty_master.h"
#include "sim/request_assembler.h"

namespace tovra::sim {

namespace {
using std::chrono::milliseconds;

// While no one has the slave open the master reports a hang-up on every poll. A module
// that streams noise looks at it this often then, to start as soon as a tool opens the
// port; the others sleep until bytes come (see DetachedWaiter).
constexpr milliseconds kDetachedPoll{20};
constexpr std::size_t kReadChunk = 256;

// Whether no one has the slave open right now.
bool HungUp(int master) {
    pollfd p{master, 0, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0;
}

// Sleeps while no one has the port open, until a tool's bytes arrive or the module stops.
// The master's hang-up is level (every poll reports it), its edges are not: watched
// edge-triggered, from the worker's start, a wait wakes for each change after the one
// it last reported, so bytes written between the worker's last look and its wait still
// wake it. Opening the slave is no edge: a module that must notice the open itself (to
// stream noise) ticks instead. Without epoll (Invalid), the caller ticks too.
class DetachedWaiter {
  public:
    DetachedWaiter(int master, int stop) : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
        epoll_event on_master{};
        on_master.events = EPOLLIN | EPOLLHUP | EPOLLET;
        on_master.data.fd = master;
        epoll_event on_stop{};
        on_stop.events = EPOLLIN;
        on_stop.data.fd = stop;
        if (!epoll_.Valid() || ::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, master, &on_master) != 0 ||
            ::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, stop, &on_stop) != 0) {
            epoll_.Reset();
        }
    }
    bool Valid() const { return epoll_.Valid(); }
    // Returns once the master changed or the stop was raised (the caller looks which).
    void Wait() const {
        epoll_event events[2];
        while (::epoll_wait(epoll_.Get(), events, 2, -1) < 0 && errno == EINTR) {
        }
    }

  private:
    PosixFd epoll_;
};
}  // namespace

struct SimulatedModule::Impl {
    Impl(const ModuleSettings& initial, const Faults& faults) : faults_(faults) {
        state_.block = EncodeSettingsBlock(initial);
        state_.version = initial.VersionCode;
    }

    // --- shared with every caller, under mutex_ ---
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    ModuleState state_;
    Faults faults_;
    std::vector<std::uint8_t> received_;  // the last bytes, trimmed now and then
    std::size_t received_count_ = 0;
    std::size_t requests_ = 0;
    std::size_t replies_ = 0;
    std::size_t port_replies_ = 0;  // on the current port, for lose_after
    bool lost_ = false;
    bool silenced_ = false;  // silent_after_write: a Write All was taken
    std::string port_path_;
    std::string link_path_;
    std::string error_;

    // --- start, stop and restart, under control_ ---
    std::mutex control_;
    bool started_ = false;
    std::thread worker_;
    PosixStopSignal stop_;
    // Used by the worker while it runs, by the control side only while it does not.
    std::optional<PtyMaster> pty_;
    RequestAssembler assembler_;
    std::minstd_rand rng_{0x51A7};
    // The radio, with SetAir; made by Launch, ended by Halt before the port closes.
    std::string air_folder_;
    std::unique_ptr<AirStation> air_;
    std::vector<std::uint8_t> frame_held_;  // bytes that may begin a request frame
    bool StartAir();

    void SetError(std::string e) {
        std::lock_guard lock(mutex_);
        error_ = std::move(e);
    }

    // Opens a fresh port (and points the link at it) and starts the worker.
    bool Launch(const std::string& link);
    void Halt();

    // --- worker thread ---
    void Run();
    enum class Read { More, Hangup, Lost, Stopped };
    Read ReadAvailable();
    Read OnBytes(const std::uint8_t* data, std::size_t n);
    bool LineAccepted();
    Read HandleRequest(const Request& request);
    void SortForAir(std::uint8_t b, bool ended_frame, std::vector<std::uint8_t>& data);
    void LosePort();
};

bool SimulatedModule::Impl::Launch(const std::string& link) {
    std::string error;
    auto pty = PtyMaster::Open(error);
    if (!pty) {
        SetError(error);
        return false;
    }
    if (!link.empty() && !CreatePortLink(link, pty->Path(), error)) {
        SetError(error);
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        port_path_ = pty->Path();
        link_path_ = link;
        port_replies_ = 0;
        lost_ = false;
        silenced_ = false;
    }
    pty_ = std::move(pty);
    assembler_.Reset();
    frame_held_.clear();
    stop_.Lower();
    if (!air_folder_.empty() && !StartAir()) {
        RemovePortLink(link, pty_->Path());
        pty_.reset();
        return false;
    }
    try {
        worker_ = std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
        SetError(std::string("cannot start the module thread: ") + e.what());
        RemovePortLink(link, pty_->Path());
        pty_.reset();
        return false;
    }
    return true;
}

void SimulatedModule::Impl::Halt() {
    stop_.Raise();
    if (worker_.joinable()) {
        worker_.join();
    }
    air_.reset();  // it writes to the port
    pty_.reset();
}

bool SimulatedModule::Impl::StartAir() {
    AirStation::Hooks hooks;
    hooks.settings = [this] {
        std::lock_guard lock(mutex_);
        return state_.block;
    };
    hooks.faults = [this] {
        std::lock_guard lock(mutex_);
        return AirFaults{faults_.air_loss,     faults_.air_corrupt, faults_.air_duplicate,
                         faults_.air_delay_ms, faults_.air_seed,    faults_.air_collisions};
    };
    hooks.deliver = [this](const std::vector<std::uint8_t>& bytes) {
        LineWriter(*pty_, stop_).Send(bytes, {}, [] {});
    };
    air_ = std::make_unique<AirStation>(air_folder_, std::move(hooks));
    std::string error;
    if (!air_->Start(error)) {
        air_.reset();
        SetError(error);
        return false;
    }
    return true;
}

void SimulatedModule::Impl::Run() {
    const int master = pty_->Fd();
    bool detached = false;
    bool stream = false;
    {
        std::lock_guard lock(mutex_);
        stream = faults_.stream_noise;
    }
    const DetachedWaiter waiter(master, stop_.Fd());
    for (;;) {
        int timeout = -1;
        if (detached) {
            if (stream || !waiter.Valid()) {
                if (stop_.WaitFor(kDetachedPoll)) {
                    return;
                }
            } else {
                waiter.Wait();
            }
            timeout = 0;
        }
        const auto wanted = static_cast<short>(stream && !detached ? POLLIN | POLLOUT : POLLIN);
        pollfd fds[2] = {{master, wanted, 0}, {stop_.Fd(), POLLIN, 0}};
        const int r = ::poll(fds, 2, timeout);
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        if ((fds[0].revents & POLLNVAL) != 0) {
            return;
        }
        bool hangup = (fds[0].revents & (POLLHUP | POLLERR)) != 0;
        if ((fds[0].revents & POLLOUT) != 0 && !hangup) {
            // As much as the line takes now; the rest waits for room.
            const std::vector<std::uint8_t> noise = Noise(4096, rng_);
            [[maybe_unused]] const ssize_t n = ::write(master, noise.data(), noise.size());
        }
        if ((fds[0].revents & POLLIN) != 0) {
            switch (ReadAvailable()) {
                case Read::Lost:
                case Read::Stopped:
                    return;
                case Read::Hangup:
                    hangup = true;
                    break;
                case Read::More:
                    // The tool may have closed and reopened the port while the requests
                    // were answered: only the state now counts.
                    hangup = HungUp(master);
                    break;
            }
        }
        if (hangup && !detached) {
            // The tool closed the port: what it did not read is gone, as on a real port.
            pty_->DiscardPendingForSlave();
        }
        detached = hangup;
    }
}

SimulatedModule::Impl::Read SimulatedModule::Impl::ReadAvailable() {
    std::uint8_t buf[kReadChunk];
    for (;;) {
        const ssize_t n = ::read(pty_->Fd(), buf, sizeof buf);
        if (n > 0) {
            const Read r = OnBytes(buf, static_cast<std::size_t>(n));
            if (r != Read::More) {
                return r;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            return Read::More;
        }
        // EIO (or end of file): no slave is open.
        return Read::Hangup;
    }
}

bool SimulatedModule::Impl::LineAccepted() {
    LineSetting uart;
    {
        std::lock_guard lock(mutex_);
        if (!faults_.match_line) {
            return true;
        }
        uart = ModuleUart(state_.block[0], state_.block[1]);
    }
    const auto line = pty_->Line();
    return line && LineMatches(*line, uart);
}

SimulatedModule::Impl::Read SimulatedModule::Impl::OnBytes(const std::uint8_t* data,
                                                           std::size_t n) {
    // The line is judged before the bytes show as received, so a caller that saw them
    // arrive may change the line without changing how they were heard.
    bool accepted = LineAccepted();
    bool echo = false;
    {
        std::lock_guard lock(mutex_);
        echo = faults_.echo;
        received_.insert(received_.end(), data, data + n);
        received_count_ += n;
        // Trimmed only once twice the limit is held, so the cost per byte stays constant.
        if (received_.size() > 2 * kReceivedKept) {
            received_.erase(received_.begin(),
                            received_.end() - static_cast<std::ptrdiff_t>(kReceivedKept));
        }
        changed_.notify_all();
    }
    if (echo) {
        // The line's own copy comes back before the module has heard the request.
        const std::vector<std::uint8_t> copy(data, data + n);
        if (LineWriter(*pty_, stop_).Send(copy, {}, [] {}) == Sent::Stopped) {
            return Read::Stopped;
        }
    }
    std::vector<std::uint8_t> data_for_air;
    for (std::size_t i = 0; i < n; ++i) {
        if (!accepted) {
            // At the wrong speed or parity the UART sees only garbage.
            assembler_.Reset();
            continue;
        }
        auto request = assembler_.Feed(data[i]);
        if (air_) {
            SortForAir(data[i], assembler_.EndedFrame(), data_for_air);
        }
        if (request) {
            if (!data_for_air.empty()) {
                air_->FromUart(data_for_air.data(), data_for_air.size());
                data_for_air.clear();
            }
            const Read r = HandleRequest(*request);
            if (r != Read::More) {
                return r;
            }
            // A Write All may have changed the UART the rest is heard with.
            accepted = LineAccepted();
        }
    }
    if (!data_for_air.empty()) {
        air_->FromUart(data_for_air.data(), data_for_air.size());
    }
    return Read::More;
}

// What of the UART's bytes the radio sends: everything outside a frame. Bytes that may
// begin one are held until the frame ends (dropped: a request is answered, a broken frame
// is nobody's data) or turns out to be none (sent after all).
void SimulatedModule::Impl::SortForAir(std::uint8_t b, bool ended_frame,
                                       std::vector<std::uint8_t>& data) {
    frame_held_.push_back(b);
    if (ended_frame || assembler_.Holding()) {
        if (ended_frame) {
            frame_held_.clear();
        }
        return;
    }
    data.insert(data.end(), frame_held_.begin(), frame_held_.end());
    frame_held_.clear();
}

SimulatedModule::Impl::Read SimulatedModule::Impl::HandleRequest(const Request& request) {
    Faults f;
    LineSetting uart;
    std::vector<std::uint8_t> reply;
    bool lose_now = false;
    {
        std::lock_guard lock(mutex_);
        ++requests_;
        changed_.notify_all();
        f = faults_;
        lose_now = f.lose_after >= 0 && port_replies_ >= static_cast<std::size_t>(f.lose_after);
        if (!lose_now) {
            // The reply goes out at the UART setting the request came in with.
            uart = ModuleUart(state_.block[0], state_.block[1]);
            // A module hung after a write takes nothing more, and answers nothing.
            if (!f.no_reply && !silenced_) {
                reply =
                    Answer(request, state_, f.short_reply ? kShortReplyLength : kSettingsBlockSize);
                if (f.silent_after_write && request.command == Command::WriteAll) {
                    silenced_ = true;  // its settings are taken
                    reply.clear();
                }
            }
            if (f.no_write_reply && request.command == Command::WriteAll) {
                reply.clear();
            }
        }
    }
    if (lose_now) {
        LosePort();
        return Read::Lost;
    }
    if (reply.empty()) {
        return Read::More;
    }
    if (f.bad_checksum) {
        CorruptChecksum(reply);
    }
    std::vector<std::uint8_t> bytes = Noise(f.noise_bytes, rng_);
    bytes.insert(bytes.end(), reply.begin(), reply.end());
    SendTiming timing;
    timing.delay = milliseconds(std::max(f.delay_ms, 0));
    timing.split_gap_ms = f.split_gap_ms;
    if (f.pace || f.pace_whole) {
        timing.byte_time = ByteTime(uart);
        timing.whole = !f.pace;
        // The request crossed the pseudo-terminal at once; a real line takes its time.
        timing.lead =
            timing.byte_time * static_cast<long long>(kFrameOverhead + request.payload.size());
    }
    LineWriter writer(*pty_, stop_);
    bool last_due = false;
    const Sent sent = writer.Send(bytes, timing, [&] {
        std::lock_guard lock(mutex_);
        ++replies_;
        ++port_replies_;
        last_due = f.lose_after >= 0 && port_replies_ >= static_cast<std::size_t>(f.lose_after);
        changed_.notify_all();
    });
    if (sent == Sent::Stopped) {
        return Read::Stopped;
    }
    if (last_due) {
        if (!writer.WaitDelivered()) {
            return Read::Stopped;
        }
        LosePort();
        return Read::Lost;
    }
    return Read::More;
}

void SimulatedModule::Impl::LosePort() {
    std::string link;
    std::string path;
    {
        std::lock_guard lock(mutex_);
        lost_ = true;
        link = link_path_;
        path = port_path_;
        changed_.notify_all();
    }
    // An unplugged adapter's name goes away with it. Both happen before the hang-up, so
    // a tool that sees the hang-up finds the module lost and the link gone.
    RemovePortLink(link, path);
    pty_->Close();
}

// --- public interface ---

SimulatedModule::SimulatedModule(const ModuleSettings& initial, const Faults& faults)
    : impl_(std::make_unique<Impl>(initial, faults)) {}

SimulatedModule::~SimulatedModule() {
    Stop();
}

bool SimulatedModule::Start(const std::string& link_path) {
    std::lock_guard control(impl_->control_);
    if (impl_->started_) {
        impl_->SetError("already running");
        return false;
    }
    if (!impl_->stop_.Open()) {
        impl_->SetError("cannot create the stop pipe");
        return false;
    }
    impl_->started_ = impl_->Launch(link_path);
    return impl_->started_;
}

void SimulatedModule::Stop() {
    std::lock_guard control(impl_->control_);
    if (!impl_->started_) {
        return;
    }
    impl_->Halt();
    RemovePortLink(LinkPath(), PortPath());
    impl_->started_ = false;
}

bool SimulatedModule::Restart() {
    std::lock_guard control(impl_->control_);
    if (!impl_->started_) {
        impl_->SetError("not running");
        return false;
    }
    impl_->Halt();
    const std::string link = LinkPath();
    RemovePortLink(link, PortPath());
    impl_->started_ = impl_->Launch(link);
    return impl_->started_;
}

void SimulatedModule::SetAir(const std::string& folder) {
    std::lock_guard control(impl_->control_);
    impl_->air_folder_ = folder;
}

std::size_t SimulatedModule::AirPacketsSent() const {
    std::lock_guard control(impl_->control_);
    return impl_->air_ ? impl_->air_->PacketsSent() : 0;
}

std::size_t SimulatedModule::AirPacketsHeard() const {
    std::lock_guard control(impl_->control_);
    return impl_->air_ ? impl_->air_->PacketsHeard() : 0;
}

std::size_t SimulatedModule::AirPacketsCollided() const {
    std::lock_guard control(impl_->control_);
    return impl_->air_ ? impl_->air_->PacketsCollided() : 0;
}

std::string SimulatedModule::PortPath() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->port_path_;
}

std::string SimulatedModule::LinkPath() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->link_path_;
}

std::string SimulatedModule::LastError() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->error_;
}

bool SimulatedModule::PortLost() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->lost_;
}

ModuleSettings SimulatedModule::Settings() const {
    std::lock_guard lock(impl_->mutex_);
    ModuleSettings s;
    DecodeSettingsBlock(impl_->state_.block.data(), s);
    s.VersionCode = impl_->state_.version;
    return s;
}

SettingsBlock SimulatedModule::SettingsBytes() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->state_.block;
}

void SimulatedModule::SetSettings(const ModuleSettings& s) {
    std::lock_guard lock(impl_->mutex_);
    impl_->state_.block = EncodeSettingsBlock(s);
    impl_->state_.version = s.VersionCode;
}

void SimulatedModule::SetFaults(const Faults& f) {
    std::lock_guard lock(impl_->mutex_);
    impl_->faults_ = f;
}

std::vector<std::uint8_t> SimulatedModule::Received() const {
    std::lock_guard lock(impl_->mutex_);
    const auto& all = impl_->received_;
    const std::size_t kept = std::min(all.size(), kReceivedKept);
    return {all.end() - static_cast<std::ptrdiff_t>(kept), all.end()};
}

std::size_t SimulatedModule::ReceivedCount() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->received_count_;
}

std::size_t SimulatedModule::RequestsSeen() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->requests_;
}

std::size_t SimulatedModule::RepliesSent() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->replies_;
}

bool SimulatedModule::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex_);
    return impl_->changed_.wait_for(lock, timeout, [&] { return impl_->requests_ >= count; });
}

bool SimulatedModule::WaitForReplies(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex_);
    return impl_->changed_.wait_for(lock, timeout, [&] { return impl_->replies_ >= count; });
}

bool SimulatedModule::WaitForReceived(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex_);
    return impl_->changed_.wait_for(lock, timeout, [&] { return impl_->received_count_ >= count; });
}

}  // namespace tovra::sim
