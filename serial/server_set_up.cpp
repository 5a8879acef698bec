/*
 * Collects the printable words a serial port server sends while a connection is set up, and paces
 * the reconnect tries after the server hangs up. Again sleeps through the socket, so a stop ends
 * the pause early, and it counts a try only after the pause completes.
 */
#include "serial/server_set_up.h"

#include <algorithm>

#include "serial/wait_time.h"

namespace tovra {

namespace {
constexpr std::size_t kMaxWords = 80;
constexpr std::chrono::milliseconds kFirstPause{100};
constexpr std::chrono::milliseconds kLongestPause{800};
}  // namespace

void ServerWords::Add(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size && text_.size() < kMaxWords; ++i) {
        const std::uint8_t c = data[i];
        // Only 0x21 to 0x7E count as word characters. A space separates words like any other byte,
        // and no space goes before the first word.
        if (c > 0x20 && c < 0x7F) {
            if (gap_ && !text_.empty()) {
                text_.push_back(' ');
            }
            gap_ = false;
            text_.push_back(static_cast<char>(c));
        } else {
            gap_ = true;  // blanks, line ends and other bytes part words
        }
    }
}

bool SetUpTries::Again(TcpSocket& socket) {
    // tries_ is 1 before the first retry, so the first shift is 0. Capping the shift at 3 keeps
    // 100 ms times 8 at the 800 ms limit.
    const auto pause = std::min(kFirstPause * (1 << std::min(tries_ - 1, 3)), kLongestPause);
    const auto next = Clock::now() + pause;
    if (next >= deadline_) {
        return false;
    }
    if (!socket.Pause(next)) {
        return false;
    }
    ++tries_;
    return true;
}

SerialError SetUpTries::HungUp(const std::string& words) const {
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
    std::string details;
    if (!words.empty()) {
        details = "it said \"" + words + "\"; ";
    }
    details += tries_ == 1 ? std::string("1 try") : std::to_string(tries_) + " tries";
    // Rounds to the nearest tenth of a second: 1249 ms gives 1200, and 1250 ms gives 1300.
    details +=
        " in " + SecondsText(std::chrono::milliseconds((spent.count() + 50) / 100 * 100)) + " s";
    return {SerialErrorKind::Busy,
            "the server closed the connection: its serial port may be in use by another "
            "client (" +
                details + ")"};
}

SerialError SetUpStopped(const std::string& peer) {
    return {SerialErrorKind::IoError, "Setting up the connection to " + peer + " was stopped."};
}

}  // namespace tovra
