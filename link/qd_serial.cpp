#include "link/qd_serial.h"

#include "protocol/frame.h"

namespace tovra {

QDSerial::QDSerial(const Construction& made) : CXSerial(made) {}

void QDSerial::SetNotifyTarget(MessageTarget* target, std::uint32_t message) {
    std::lock_guard lock(target_mutex_);
    target_ = target;
    message_ = message;
}

void QDSerial::SetFrameObserver(FrameObserver observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

bool QDSerial::WriteFrame(std::span<const std::uint8_t> frame) {
    if (!IsOpen()) {
        return false;
    }
    {
        // Recorded before the first byte goes out: on an echoing line the copy is back at once.
        std::lock_guard lock(mutex_);
        pairing_.OnSent(frame);
        if (observer_) {
            observer_(Direction::Sent, frame);
        }
    }
    return Write(frame.data(), frame.size());
}

bool QDSerial::ReadAll() {
    const Frame23 frame = BuildReadAllFrame();
    return WriteFrame(frame);
}

bool QDSerial::WriteAll(const ModuleSettings* settings) {
    if (!IsOpen() || settings == nullptr) {
        return false;
    }
    const Frame23 frame = BuildWriteAllFrame(*settings);
    return WriteFrame(frame);
}

ModuleSettings QDSerial::Decoded() const {
    std::lock_guard lock(mutex_);
    return decoded_;
}

ModuleSettings QDSerial::TakeDecoded() {
    std::lock_guard lock(mutex_);
    ModuleSettings copy = decoded_;
    decoded_.VersionReady = 0;
    return copy;
}

void QDSerial::ClearVersionReady() {
    std::lock_guard lock(mutex_);
    decoded_.VersionReady = 0;
}

LineEcho QDSerial::Echo() const {
    std::lock_guard lock(mutex_);
    return pairing_.Echo();
}

namespace {
QDSerial::Direction DirectionOf(ReplyPairing::Role role) {
    switch (role) {
        case ReplyPairing::Role::Echo:
            return QDSerial::Direction::Echo;
        case ReplyPairing::Role::Unpaired:
            return QDSerial::Direction::Unpaired;
        case ReplyPairing::Role::Reply:
        case ReplyPairing::Role::ChecksumError:
            break;
    }
    return QDSerial::Direction::Received;
}
}  // namespace

void QDSerial::OnByte(unsigned char b) {
    const auto outcome = receiver_.OnByte(b);
    if (!outcome) {
        return;
    }
    ReplyPairing::Role role{};
    {
        std::lock_guard lock(mutex_);
        role = pairing_.Classify(*outcome);
        if (observer_) {
            observer_(DirectionOf(role), outcome->frame);
        }
        if (role == ReplyPairing::Role::Reply) {
            // Only a paired reply is published: an echo or a stray frame never reaches
            // the values a window loads or a command reports.
            const ModuleSettings& fresh = receiver_.Decoded();
            if (outcome->content == ReplyContent::Version) {
                decoded_.VersionCode = fresh.VersionCode;
                decoded_.VersionReady = 1;
            } else if (outcome->content == ReplyContent::Settings) {
                CopySettingsFields(fresh, decoded_);
            }
        }
    }
    if (role == ReplyPairing::Role::Reply || role == ReplyPairing::Role::ChecksumError) {
        Notify(NotifyCodeFor(outcome->kind));
    }
}

void QDSerial::OnOpened() {
    std::lock_guard lock(mutex_);
    pairing_.Reset();
}

void QDSerial::OnPortLost() {
    Notify(kNotifyPortLost);
}

// The values are published before this runs, so whoever the post wakes finds them.
void QDSerial::Notify(std::uintptr_t code) {
    std::lock_guard lock(target_mutex_);
    if (target_ != nullptr) {
        target_->Post(message_, code, 0);
    }
}

}  // namespace tovra
