#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tovra {

class PortTransport;

enum class SerialErrorKind {
    None,
    NotFound,
    NotSerialPort,  // the name exists but is no serial port; nothing was opened
    Busy,
    PermissionDenied,
    UnsupportedSetting,
    IoError,
    DeviceGone,
};

struct SerialError {
    SerialErrorKind kind = SerialErrorKind::None;
    std::string message;  // what happened and, where there is one, what to do about it
};

const char* SerialErrorKindName(SerialErrorKind kind);

// Windows COM port names: "COMn" -> n (the digits after the first 'M', none gives 0), and
// n -> the name CreateFile needs ("COM9", "\\.\COM10"). Pure, so testable everywhere.
unsigned ComPortNumber(const std::string& text);
std::string ComPortDeviceName(unsigned n);

// A serial port channel: opens a port exclusively with a speed and parity (8 data bits,
// 1 stop bit, no flow control), writes byte blocks in bounded chunks, and runs a reader
// thread that hands every received byte, in order, to OnByte. Failures are bool results;
// LastError() says why.
//
// The destructor is not virtual: owners delete through the derived type, and a derived
// class must call Close() in its own destructor while its OnByte is still in force.
class CXSerial {
  public:
    static constexpr std::size_t kChunkSize = 1024;
    static constexpr int kChunkTimeoutMs = 1000;
    static constexpr int kMaxChunkAttempts = 3;  // consecutive time-outs or errors per chunk
    static constexpr int kReaderStopGraceMs = 200;

    CXSerial();
    ~CXSerial();
    CXSerial(const CXSerial&) = delete;
    CXSerial& operator=(const CXSerial&) = delete;

    bool IsOpen() const;
    // Same port already open: only speed and parity change. Otherwise a full OpenPort.
    bool Open(const std::string& port, unsigned baud, unsigned parity);
    bool OpenPort(const std::string& port, unsigned baud, unsigned parity);
    bool SetState(unsigned baud, unsigned parity);
    // Always true. Stops the reader first. Must not be called from OnByte or OnPortLost.
    bool Close();
    bool Write(const std::uint8_t* data, std::size_t length);
    bool StartReader();
    bool StopReader();

    SerialError LastError() const;
    std::string PortName() const;
    // The time a request and its answer take to cross the link to the port and back, as
    // measured when the port was opened: zero for a local port, the network round trip
    // for one reached through a server. Reply time-outs add it.
    std::chrono::milliseconds LinkRoundTrip() const;
    // How long a full open may wait for a network server to connect and agree on the line
    // (3 s unless set). Local ports open at once.
    void SetOpenTimeout(std::chrono::milliseconds timeout);
    // Bytes handed to OnByte since construction; any thread. Tells when a line went quiet.
    std::uint64_t BytesReceived() const { return bytes_received_.load(std::memory_order_relaxed); }

  protected:
    // Reader thread: one call per received byte, in arrival order.
    virtual void OnByte(unsigned char b) = 0;
    // Reader thread: the device went away (unplugged adapter, closed peer). Called once;
    // the reader has ended. The owner closes the channel from its own thread.
    virtual void OnPortLost() {}
    // Opening thread: a port was opened and configured; its reader has not started yet,
    // so nothing received on it has been handed to OnByte. Not called when Open only
    // changes the speed and parity of the port already open.
    virtual void OnOpened() {}

  private:
    // The transport in use: the local one, or the network one for "rfc2217://" and
    // "socket://" names; chosen by each full open. Both live as long as the channel, so
    // that IsOpen on another thread never looks at a transport being replaced.
    PortTransport& Transport() const { return *active_.load(); }

    void ReaderMain();
    void Deliver(const std::uint8_t* data, std::size_t count);
    void SetError(SerialError error);
    // The speeds and parities every transport takes; false with the error set otherwise.
    bool CheckLineSetting(unsigned baud, unsigned parity);

    std::unique_ptr<PortTransport> local_;
    std::unique_ptr<PortTransport> network_;
    std::atomic<PortTransport*> active_;
    std::string port_;  // of the last full open, for Open's same-port test

    std::mutex write_lock_;  // serialises Write

    std::thread reader_;
    std::mutex reader_mutex_;
    std::condition_variable reader_ended_cv_;
    bool reader_ended_ = true;

    mutable std::mutex error_mutex_;
    SerialError last_error_;

    std::atomic<std::uint64_t> bytes_received_{0};
};

}  // namespace tovra
