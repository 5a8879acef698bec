// Win32 backend of the serial channel: an exclusive overlapped port handle, chunk writes
// that are cancelled (never abandoned) on time-out, and a reader that sleeps in
// WaitCommEvent with the stop event, falling back to a gently paced poll of the input
// queue where WaitCommEvent does not work (Wine on a pseudo-terminal).
#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

#include "serial/com_port_name.h"
#include "serial/port_transport.h"
#include "serial/win32_dcb.h"
#include "serial/win32_error.h"
#include "serial/win32_handle.h"

namespace tovra {

// The OS's serial device: an exclusive overlapped COM port handle.
class Win32SerialTransport final : public PortTransport {
  public:
    using PortTransport::PortTransport;
    ~Win32SerialTransport() override { Close(); }

    bool Open(const std::string& port) override;
    bool Configure(unsigned baud, Parity parity) override;
    void Close() override;
    bool IsOpen() const override { return port_.Valid(); }
    IoResult WriteChunk(const std::uint8_t* data, std::size_t size, std::size_t& sent) override;
    bool PrepareReader() override;
    void SignalStop() override;
    bool ReadLoop(const Deliver& deliver) override;
    void ReleaseReader() override;

  private:
    // How the reader learns that bytes have come: the driver's receive event, or, where
    // that does not work (Wine on a pseudo-terminal), a look at the input queue every few
    // milliseconds.
    enum class WaitMode { ReceiveEvent, Polling };
    enum class Input { Queued, Stopped, Lost };
    enum class Wake { LookAgain, Stopped, Lost };
    enum class ReadResult { Done, Stopped, Failed };

    // Waits until the input queue holds bytes (how many in queued), the stop is signalled
    // or the port fails (then reported).
    Input WaitForInput(DWORD& queued);
    // One wait of the receive event; switches to polling where it does not work.
    Wake WaitForReceiveEvent();
    // Reads what is queued, at most a chunk, and delivers it; code is a failure's error.
    ReadResult ReadQueued(DWORD queued, const Deliver& deliver, DWORD& code);
    // Reports the port as lost; true, for ReadLoop to return.
    bool Lost(DWORD code, const char* action);

    UniqueHandle port_;
    std::string name_;  // as the user gave it, for messages
    DCB saved_dcb_{};   // the port's settings before it was opened here
    bool have_saved_dcb_ = false;

    UniqueHandle write_event_;
    OVERLAPPED write_ov_{};

    // Reader only, from PrepareReader to ReleaseReader.
    UniqueHandle stop_event_;
    UniqueHandle read_event_;
    UniqueHandle comm_event_;
    OVERLAPPED read_ov_{};
    OVERLAPPED comm_ov_{};
    DWORD comm_mask_ = 0;  // written by a pending WaitCommEvent, so it lives here
    WaitMode wait_mode_ = WaitMode::ReceiveEvent;
    std::array<std::uint8_t, kChunkSize> buffer_{};
};

std::unique_ptr<PortTransport> MakeLocalTransport(PortTransport::ErrorSink errors) {
    return std::make_unique<Win32SerialTransport>(std::move(errors));
}

namespace {

// Between two looks at the input queue when WaitCommEvent cannot be used: bounded
// latency for the reply, and a thread that sleeps nearly all of the time.
constexpr DWORD kPollIntervalMs = 5;
// Pause after a failed read, so a port that keeps failing is not hammered.
constexpr DWORD kRetryPauseMs = 20;

// "COM7" -> "COM7", "COM12" or "\\.\COM12" -> "\\.\COM12". Empty when the text names
// no COM port: any other device name (a disk, a pipe) must never be opened as a port.
std::string DevicePath(const std::string& port) {
    const auto n = ParseComPortName(port);
    return n ? ComPortDeviceName(*n) : std::string();
}

enum class Wait { Signalled, Stopped, TimedOut, Failed };

// Waits for an overlapped operation's event or the stop event; the stop wins a tie.
Wait WaitWithStop(HANDLE stop, HANDLE event, DWORD timeout_ms) {
    const HANDLE handles[2] = {stop, event};
    switch (WaitForMultipleObjects(2, handles, FALSE, timeout_ms)) {
        case WAIT_OBJECT_0:
            return Wait::Stopped;
        case WAIT_OBJECT_0 + 1:
            return Wait::Signalled;
        case WAIT_TIMEOUT:
            return Wait::TimedOut;
        default:
            return Wait::Failed;
    }
}

bool StopRequested(HANDLE stop) {
    return WaitForSingleObject(stop, 0) == WAIT_OBJECT_0;
}

// Cancels a pending operation and waits until the system is done with its OVERLAPPED
// record and buffer. Returns whether it completed after all (it may have finished just
// before the cancel); transferred is what it moved either way.
bool CancelAndSettle(HANDLE port, OVERLAPPED& ov, DWORD& transferred) {
    CancelIoEx(port, &ov);
    transferred = 0;
    const BOOL done = GetOverlappedResult(port, &ov, &transferred, TRUE);
    if (!done) {
        transferred = static_cast<DWORD>(ov.InternalHigh);
    }
    return done != FALSE;
}

void ResetOverlapped(OVERLAPPED& ov, HANDLE event) {
    ov = OVERLAPPED{};
    ov.hEvent = event;
}

}  // namespace

bool Win32SerialTransport::Open(const std::string& port) {
    name_ = port;
    if (port.empty()) {
        SetError({SerialErrorKind::NotFound, "No port was chosen."});
        return false;
    }
    const std::string path = DevicePath(port);
    if (path.empty()) {
        SetError(
            {SerialErrorKind::NotSerialPort, port + " is not a serial port; use COM1 to COM255."});
        return false;
    }
    // No sharing: a port open here cannot be opened by another program, and vice versa.
    UniqueHandle handle(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED,
                                    nullptr));
    if (!handle.Valid()) {
        const SerialError e = Win32Failure(Win32Stage::Open, GetLastError(), port, "Opening");
        SetError(e);
        return false;
    }
    const HANDLE h = handle.Get();
    // The only purge: before the reader starts, so it cannot abort a Write that follows.
    PurgeComm(h, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);

    // All time-outs zero: a read waits for its full count, so the reader only asks for
    // bytes already queued; writes are bounded by the chunk wait instead.
    COMMTIMEOUTS timeouts{};
    const char* failed = nullptr;
    // The reader waits for received characters only; other line events would only wake it.
    if (!SetCommMask(h, EV_RXCHAR)) {
        failed = "Setting the event mask of";
    } else if (!SetCommTimeouts(h, &timeouts)) {
        failed = "Setting the time-outs of";
    } else if (!SetupComm(h, kChunkSize, kChunkSize)) {
        failed = "Setting the queue sizes of";
    }
    if (failed != nullptr) {
        const SerialError e = Win32Failure(Win32Stage::Configure, GetLastError(), port, failed);
        SetError(e);
        return false;
    }
    // Kept to be put back at close, as terminal programs leave a port as they found it.
    saved_dcb_ = DCB{};
    saved_dcb_.DCBlength = sizeof(DCB);
    have_saved_dcb_ = GetCommState(h, &saved_dcb_) != FALSE;
    UniqueHandle write_event = MakeManualEvent();
    if (!write_event.Valid()) {
        const SerialError e =
            Win32Failure(Win32Stage::Open, GetLastError(), port, "Creating the write event of");
        SetError({SerialErrorKind::IoError, e.message});
        return false;
    }
    write_event_ = std::move(write_event);
    ResetOverlapped(write_ov_, write_event_.Get());
    port_ = std::move(handle);
    return true;
}

// Speed and parity were checked by the channel: only the translation is left.
bool Win32SerialTransport::Configure(unsigned baud, Parity parity) {
    DCB dcb = MakeDeviceControl(baud, parity);
    if (!SetCommState(port_.Get(), &dcb)) {
        const SerialError e =
            Win32Failure(Win32Stage::Configure, GetLastError(), name_, "Setting up");
        SetError(e);
        return false;
    }
    return true;
}

void Win32SerialTransport::Close() {
    if (have_saved_dcb_) {
        SetCommState(port_.Get(), &saved_dcb_);  // a port that is gone refuses; fine
        have_saved_dcb_ = false;
    }
    port_.Reset();
    write_event_.Reset();
    write_ov_ = OVERLAPPED{};
}

PortTransport::IoResult Win32SerialTransport::WriteChunk(const std::uint8_t* data, std::size_t size,
                                                         std::size_t& sent) {
    const HANDLE port = port_.Get();
    sent = 0;
    const auto fail = [&](DWORD code) {
        const SerialError e = Win32Failure(Win32Stage::Transfer, code, name_, "Writing to");
        SetError(e);
        return e.kind == SerialErrorKind::DeviceGone ? IoResult::Gone : IoResult::Failed;
    };

    // Clears a pending line error; with abort-on-error off it cannot block the write, so
    // its result does not matter.
    DWORD line_errors = 0;
    COMSTAT status{};
    ClearCommError(port, &line_errors, &status);

    ResetOverlapped(write_ov_, write_event_.Get());
    DWORD n = 0;
    if (WriteFile(port, data, static_cast<DWORD>(size), &n, &write_ov_)) {
        sent = n;
        return IoResult::Ok;
    }
    const DWORD err = GetLastError();
    if (err != ERROR_IO_PENDING) {
        return fail(err);
    }
    if (WaitForSingleObject(write_event_.Get(), kChunkTimeoutMs) == WAIT_OBJECT_0) {
        if (GetOverlappedResult(port, &write_ov_, &n, FALSE)) {
            sent = n;
            return IoResult::Ok;
        }
        const DWORD code = GetLastError();
        sent = static_cast<DWORD>(write_ov_.InternalHigh);
        return fail(code);
    }
    // Timed out. The write must be over before its record is reused or its bytes sent
    // again; what it moved before the cancel counts, so the retry starts after it. No
    // output purge: it could drop bytes already counted as sent.
    if (CancelAndSettle(port, write_ov_, n)) {
        sent = n;
        return n == size ? IoResult::Ok : IoResult::TimedOut;
    }
    const DWORD code = GetLastError();
    sent = n;
    return code == ERROR_OPERATION_ABORTED ? IoResult::TimedOut : fail(code);
}

bool Win32SerialTransport::PrepareReader() {
    stop_event_ = MakeManualEvent();
    read_event_ = MakeManualEvent();
    comm_event_ = MakeManualEvent();
    if (!stop_event_.Valid() || !read_event_.Valid() || !comm_event_.Valid()) {
        const SerialError e = Win32Failure(Win32Stage::Open, GetLastError(), name_,
                                           "Creating the reader's events for");
        SetError({SerialErrorKind::IoError, e.message});
        return false;
    }
    ResetOverlapped(read_ov_, read_event_.Get());
    ResetOverlapped(comm_ov_, comm_event_.Get());
    return true;
}

void Win32SerialTransport::SignalStop() {
    if (stop_event_.Valid()) {
        SetEvent(stop_event_.Get());
    }
}

bool Win32SerialTransport::Lost(DWORD code, const char* action) {
    SerialError e = Win32Failure(Win32Stage::Transfer, code, name_, action);
    if (e.kind != SerialErrorKind::DeviceGone) {
        e.message = "Reading stopped. " + e.message;
    }
    SetError(e);
    return true;
}

Win32SerialTransport::Input Win32SerialTransport::WaitForInput(DWORD& queued) {
    const HANDLE stop = stop_event_.Get();
    for (;;) {
        if (StopRequested(stop)) {
            return Input::Stopped;
        }
        // The queue count of a failed status call is never used: the port is gone.
        DWORD line_errors = 0;
        COMSTAT status{};
        if (!ClearCommError(port_.Get(), &line_errors, &status)) {
            Lost(GetLastError(), "Reading the status of");
            return Input::Lost;
        }
        if (status.cbInQue > 0) {
            queued = status.cbInQue;
            return Input::Queued;
        }
        Wake wake = Wake::LookAgain;
        switch (wait_mode_) {
            case WaitMode::ReceiveEvent:
                wake = WaitForReceiveEvent();
                break;
            case WaitMode::Polling:
                if (WaitForSingleObject(stop, kPollIntervalMs) == WAIT_OBJECT_0) {
                    wake = Wake::Stopped;
                }
                break;
        }
        switch (wake) {
            case Wake::LookAgain:
                continue;
            case Wake::Stopped:
                return Input::Stopped;
            case Wake::Lost:
                return Input::Lost;
        }
    }
}

Win32SerialTransport::Wake Win32SerialTransport::WaitForReceiveEvent() {
    const HANDLE port = port_.Get();
    ResetOverlapped(comm_ov_, comm_event_.Get());
    comm_mask_ = 0;
    DWORD dummy = 0;
    BOOL ok = WaitCommEvent(port, &comm_mask_, &comm_ov_);
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
        // A byte that arrived between the queue count and arming the wait may not raise
        // EV_RXCHAR on every driver: look at the queue once more.
        DWORD line_errors = 0;
        COMSTAT status{};
        if (ClearCommError(port, &line_errors, &status) && status.cbInQue > 0) {
            CancelAndSettle(port, comm_ov_, dummy);
            return Wake::LookAgain;
        }
        const Wait w = WaitWithStop(stop_event_.Get(), comm_event_.Get(), INFINITE);
        if (w != Wait::Signalled) {
            const DWORD wait_error = GetLastError();
            CancelAndSettle(port, comm_ov_, dummy);
            if (w == Wait::Stopped) {
                return Wake::Stopped;
            }
            Lost(wait_error, "Waiting for data from");
            return Wake::Lost;
        }
        ok = GetOverlappedResult(port, &comm_ov_, &dummy, FALSE);
    }
    if (!ok) {
        // Wine ends the wait at once with ERROR_OPERATION_ABORTED on a pseudo-terminal, yet
        // its queue count works: look at that instead. A port that is gone fails the next
        // status call.
        wait_mode_ = WaitMode::Polling;
    }
    return Wake::LookAgain;
}

Win32SerialTransport::ReadResult Win32SerialTransport::ReadQueued(DWORD queued,
                                                                  const Deliver& deliver,
                                                                  DWORD& code) {
    const HANDLE port = port_.Get();
    // Ask only for what is queued, so that with zero time-outs the read completes now.
    const DWORD want = queued < kChunkSize ? queued : static_cast<DWORD>(kChunkSize);
    ResetOverlapped(read_ov_, read_event_.Get());
    DWORD got = 0;
    BOOL ok = ReadFile(port, buffer_.data(), want, &got, &read_ov_);
    code = ok ? ERROR_SUCCESS : GetLastError();
    bool stopped = false;
    if (!ok && code == ERROR_IO_PENDING) {
        const Wait w = WaitWithStop(stop_event_.Get(), read_event_.Get(), kChunkTimeoutMs);
        if (w == Wait::Signalled) {
            ok = GetOverlappedResult(port, &read_ov_, &got, FALSE);
            code = ok ? ERROR_SUCCESS : GetLastError();
            if (!ok) {
                got = static_cast<DWORD>(read_ov_.InternalHigh);
            }
        } else {
            // Stop, time-out or a failed wait: cancel before the buffer is touched again.
            // Bytes the read took from the queue are delivered, not dropped.
            ok = CancelAndSettle(port, read_ov_, got) ? TRUE : FALSE;
            code = ok ? ERROR_SUCCESS : GetLastError();
            if (code == ERROR_OPERATION_ABORTED) {
                ok = TRUE;  // our own cancel
            }
            stopped = w == Wait::Stopped;
        }
    }
    if (got > 0) {
        deliver(buffer_.data(), got);
    }
    if (stopped) {
        return ReadResult::Stopped;
    }
    return ok ? ReadResult::Done : ReadResult::Failed;
}

bool Win32SerialTransport::ReadLoop(const Deliver& deliver) {
    wait_mode_ = WaitMode::ReceiveEvent;  // learned anew for every port
    int failures = 0;                     // consecutive reads that failed without a verdict
    for (;;) {
        DWORD queued = 0;
        switch (WaitForInput(queued)) {
            case Input::Queued:
                break;
            case Input::Stopped:
                return false;
            case Input::Lost:
                return true;
        }
        DWORD code = ERROR_SUCCESS;
        switch (ReadQueued(queued, deliver, code)) {
            case ReadResult::Done:
                failures = 0;
                continue;
            case ReadResult::Stopped:
                return false;
            case ReadResult::Failed:
                break;
        }
        if (IsDeviceGoneError(code) || ++failures >= kMaxChunkAttempts) {
            return Lost(code, "Reading from");
        }
        if (WaitForSingleObject(stop_event_.Get(), kRetryPauseMs) == WAIT_OBJECT_0) {
            return false;
        }
    }
}

void Win32SerialTransport::ReleaseReader() {
    stop_event_.Reset();
    read_event_.Reset();
    comm_event_.Reset();
    read_ov_ = OVERLAPPED{};
    comm_ov_ = OVERLAPPED{};
}

}  // namespace tovra
