// A scripted transport for the shared channel logic: every call is logged on its FakePort,
// writes follow the port's script and the reader delivers injected bytes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "serial/port_transport.h"
#include "tests/serial/fake_port.h"

namespace tovra {

using test::FakePort;

namespace {

// Function-local static, built on first call, so every FakePort constructor, destructor and Find
// uses the same mutex whatever the order of static initialization.
std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}

// Maps each name to a live FakePort by raw, non-owning pointer. An entry is valid only until that
// port's destructor erases it.
std::map<std::string, FakePort*>& Registry() {
    static std::map<std::string, FakePort*> ports;
    return ports;
}

}  // namespace

namespace test {

// A second FakePort with the same name replaces the first in the map, and destroying either one
// erases the entry for that name.
FakePort::FakePort(std::string name) : name_(std::move(name)) {
    std::lock_guard lock(RegistryMutex());
    Registry()[name_] = this;
}

FakePort::~FakePort() {
    std::lock_guard lock(RegistryMutex());
    Registry().erase(name_);
}

// Returns nullptr for an unknown name. The lock is dropped on return, so the caller relies on the
// port outliving its use of the pointer.
FakePort* FakePort::Find(const std::string& name) {
    std::lock_guard lock(RegistryMutex());
    const auto it = Registry().find(name);
    return it == Registry().end() ? nullptr : it->second;
}

// Replaces whatever is left of the earlier script rather than appending to it.
void FakePort::ScriptWrites(std::vector<WriteStep> steps) {
    std::lock_guard lock(mutex);
    script_.assign(steps.begin(), steps.end());
}

// Each call becomes one inbox entry, which ReadLoop hands to a single deliver call. notify_all
// wakes a reader blocked on an empty inbox.
void FakePort::Inject(std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(mutex);
    inbox.push_back(std::move(bytes));
    wake.notify_all();
}

// The reader checks stop first and the inbox before lost. So bytes injected before Lose are still
// delivered before the loss is reported, and a stop wins over both.
void FakePort::Lose() {
    std::lock_guard lock(mutex);
    lost = true;
    wake.notify_all();
}

// Returns a copy taken under the mutex, so a test can read it while the reader or writer thread is
// still logging.
std::vector<std::string> FakePort::Calls() const {
    std::lock_guard lock(mutex);
    return calls_;
}

std::vector<std::uint8_t> FakePort::Wire() const {
    std::lock_guard lock(mutex);
    return wire_;
}

void FakePort::Log(std::string call) {
    std::lock_guard lock(mutex);
    calls_.push_back(std::move(call));
}

// Logs "chunk N" for every attempt, including ones the script fails. With no script left, the step
// accepts the whole chunk: a 1024-byte chunk gives {Ok, 1024}.
FakePort::WriteStep FakePort::NextWrite(std::size_t size) {
    std::lock_guard lock(mutex);
    calls_.push_back("chunk " + std::to_string(size));
    if (script_.empty()) {
        return {Outcome::Ok, size};
    }
    const WriteStep step = script_.front();
    script_.pop_front();
    return step;
}

// Appends in arrival order, so Wire shows partial acceptances exactly as they were taken.
void FakePort::Take(const std::uint8_t* data, std::size_t count) {
    std::lock_guard lock(mutex);
    wire_.insert(wire_.end(), data, data + count);
}

}  // namespace test

namespace {

// Every call is logged on the FakePort its name found; writes follow the port's script
// and the reader delivers injected bytes.
class FakeTransport final : public PortTransport {
  public:
    using PortTransport::PortTransport;

    // An unknown name fails as NotFound before anything is logged. A found port logs "open" even
    // when open_ok then makes it fail as Busy, and open_ stays false in that case.
    bool Open(const std::string& name) override {
        port_ = FakePort::Find(name);
        if (port_ == nullptr) {
            SetError({SerialErrorKind::NotFound, "no fake port " + name});
            return false;
        }
        port_->Log("open");
        if (!port_->open_ok) {
            SetError({SerialErrorKind::Busy, "scripted open failure"});
            return false;
        }
        open_ = true;
        return true;
    }

    // Logs the baud and ParityCode(parity), for example "configure 9600 0". It dereferences port_,
    // so it needs a successful Find in Open first.
    bool Configure(unsigned baud, Parity parity) override {
        port_->Log("configure " + std::to_string(baud) + " " + std::to_string(ParityCode(parity)));
        if (!port_->configure_ok) {
            SetError({SerialErrorKind::UnsupportedSetting, "scripted configure failure"});
            return false;
        }
        return true;
    }

    // port_ is kept after Close, so later SignalStop and ReleaseReader calls still log to the same
    // port.
    void Close() override {
        port_->Log("close");
        open_ = false;
    }

    bool IsOpen() const override { return open_; }

    // sent is clamped to the chunk: accept 2000 on a 1024-byte chunk gives 1024. The accepted
    // bytes reach the wire before the outcome is examined, so a step can take part of a chunk and
    // still fail.
    IoResult WriteChunk(const std::uint8_t* data, std::size_t size, std::size_t& sent) override {
        const FakePort::WriteStep step = port_->NextWrite(size);
        sent = std::min(step.accept, size);
        port_->Take(data, sent);
        switch (step.outcome) {
            case FakePort::Outcome::Ok:
                return IoResult::Ok;
            case FakePort::Outcome::TimedOut:
                return IoResult::TimedOut;
            case FakePort::Outcome::Failed:
                SetError({SerialErrorKind::IoError, "scripted write failure"});
                return IoResult::Failed;
            case FakePort::Outcome::Gone:
                SetError({SerialErrorKind::DeviceGone, "scripted loss"});
                return IoResult::Gone;
            // Marks the port lost and wakes the reader, then waits up to 20 s for ReadLoop to set
            // loss_reported. wait_for releases the port mutex while waiting, which lets the reader
            // run.
            case FakePort::Outcome::FailedAsTheLineDrops: {
                SetError({SerialErrorKind::IoError, "scripted write failure"});
                std::unique_lock lock(port_->mutex);
                port_->lost = true;
                port_->wake.notify_all();
                port_->wake.wait_for(lock, std::chrono::seconds(20),
                                     [this] { return port_->loss_reported; });
                return IoResult::Failed;
            }
        }
        return IoResult::Failed;
    }

    // Clears stop so that a reader started again after SignalStop does not end at once.
    bool PrepareReader() override {
        port_->Log("prepare");
        std::lock_guard lock(port_->mutex);
        port_->stop = false;
        return port_->prepare_ok;
    }

    // Does nothing if Open never found a port.
    void SignalStop() override {
        if (port_ == nullptr) {
            return;
        }
        port_->Log("signal");
        std::lock_guard lock(port_->mutex);
        port_->stop = true;
        port_->wake.notify_all();
    }

    // Returns false when stopped and true when the device is lost. The lock is released around
    // deliver and Log because Log takes the same non-recursive mutex, and deliver may call back
    // into the port.
    bool ReadLoop(const Deliver& deliver) override {
        FakePort& port = *port_;
        port.Log("loop-start");
        std::unique_lock lock(port.mutex);
        for (;;) {
            port.wake.wait(lock, [&] { return port.stop || port.lost || !port.inbox.empty(); });
            if (port.stop) {
                lock.unlock();
                // The delay runs with the mutex released, so Inject and SignalStop callers are not
                // blocked while the reader is slow to end.
                std::this_thread::sleep_for(port.stop_delay);
                port.Log("loop-end");
                return false;
            }
            if (!port.inbox.empty()) {
                const std::vector<std::uint8_t> bytes = std::move(port.inbox.front());
                port.inbox.pop_front();
                lock.unlock();
                deliver(bytes.data(), bytes.size());
                lock.lock();
                continue;
            }
            // The error is set before loss_reported becomes true, so a writer waiting in
            // FailedAsTheLineDrops returns only after the reader's DeviceGone error has been
            // recorded.
            lock.unlock();
            SetError({SerialErrorKind::DeviceGone, "scripted loss"});
            lock.lock();
            port.loss_reported = true;
            port.wake.notify_all();
            lock.unlock();
            port.Log("loop-end");
            return true;
        }
    }

    void ReleaseReader() override {
        if (port_ != nullptr) {
            port_->Log("release");
        }
    }

  private:
    // Non-owning; it points into the registry entry found by Open.
    FakePort* port_ = nullptr;
    // Atomic so IsOpen can be read without taking the port mutex.
    std::atomic<bool> open_{false};
};

}  // namespace

namespace test {

// Registers one factory under both the empty scheme and "fake". Each factory call appends its
// scheme to made when made is given, so a test can tell which entry built the transport.
TransportRegistry FakeTransports(std::shared_ptr<std::vector<std::string>> made) {
    TransportRegistry registry;
    for (const std::string scheme : {"", "fake"}) {
        registry.Add(scheme, [made, scheme](PortTransport::ErrorSink errors) {
            if (made != nullptr) {
                made->push_back(scheme);
            }
            return std::unique_ptr<PortTransport>(
                std::make_unique<FakeTransport>(std::move(errors)));
        });
    }
    return registry;
}

}  // namespace test

}  // namespace tovra
