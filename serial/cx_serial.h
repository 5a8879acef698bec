#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "serial/parity.h"
#include "serial/serial_error.h"
#include "serial/transport_registry.h"

namespace tovra {

class PortTransport;
class SharedReader;
template <class T>
class Channel;

// A serial port channel: opens a port exclusively with a speed and parity (8 data bits,
// 1 stop bit, no flow control), writes byte blocks in bounded chunks, and has a reader
// hand every received byte, in order, to OnByte: the process's shared reader thread
// (serial/shared_reader.h) where the port's transport allows it, else a thread of its own.
// Failures are bool results; LastError() says why an open, a line change or a write failed,
// ReaderError() why the reader ended. Each keeps its own, so a write that fails while the
// reader meets a lost port reports its own failure. The transport that reaches a port is
// picked by the scheme of its name from the registry the channel was made with.
//
// A channel is made only as Channel<T> (below), for T derived from this class: its
// destructor stops the reader before any part of T is destroyed, so a byte arriving during
// destruction can never reach an OnByte whose object is half gone. The destructor is not
// virtual; an owner deletes the Channel<T> itself.
class CXSerial {
  public:
    static constexpr int kReaderStopGraceMs = 200;

    // What only Channel<T> can make: the ticket a derived class hands on to this
    // constructor, with the transports the channel uses.
    class Construction {
      public:
        Construction(const Construction&) = delete;
        Construction& operator=(const Construction&) = delete;

      private:
        explicit Construction(TransportRegistry transports) : transports_(std::move(transports)) {}
        TransportRegistry transports_;
        template <class T>
        friend class Channel;
        friend class CXSerial;
    };

    explicit CXSerial(const Construction& made);
    CXSerial(const CXSerial&) = delete;
    CXSerial& operator=(const CXSerial&) = delete;

    bool IsOpen() const;
    // Same port already open: only speed and parity change. Otherwise a full OpenPort.
    bool Open(const std::string& port, unsigned baud, Parity parity);
    bool OpenPort(const std::string& port, unsigned baud, Parity parity);
    bool SetState(unsigned baud, Parity parity);
    // Always true. Stops the reader first. Must not be called from OnByte or OnPortLost.
    bool Close();
    bool Write(const std::uint8_t* data, std::size_t length);
    bool StartReader();
    bool StopReader();

    // Why the last open, line change or write failed (the calls made on the channel's
    // side); what the reader meets never replaces it.
    SerialError LastError() const;
    // Why the reader ended, for OnPortLost's owner; cleared when a reader starts.
    SerialError ReaderError() const;
    std::string PortName() const;
    // The time a request and its answer take to cross the link to the port and back, as
    // measured when the port was opened: zero for a local port, the network round trip
    // for one reached through a server. Reply time-outs add it.
    std::chrono::milliseconds LinkRoundTrip() const;
    // How long a full open may wait for a network server to connect and agree on the line
    // (3 s unless set). Local ports open at once.
    void SetOpenTimeout(std::chrono::milliseconds timeout);
    // Ends, from any thread, an open or line change that waits for a network server, and
    // makes every later one fail at once: for a run that is being stopped. Local ports
    // never wait, and the reader and writes are not affected.
    void StopOpening();
    // Bytes handed to OnByte since construction; any thread. Tells when a line went quiet.
    std::uint64_t BytesReceived() const { return bytes_received_.load(std::memory_order_relaxed); }

  protected:
    ~CXSerial();

    // Reader thread (the shared one or the channel's own): one call per received byte, in
    // arrival order. On the shared thread other ports wait meanwhile: it must not block.
    virtual void OnByte(unsigned char b) = 0;
    // Reader thread: the device went away (unplugged adapter, closed peer). Called once;
    // the reader has ended. The owner closes the channel from its own thread.
    virtual void OnPortLost() {}
    // Opening thread: a port was opened and configured; its reader has not started yet,
    // so nothing received on it has been handed to OnByte. Not called when Open only
    // changes the speed and parity of the port already open.
    virtual void OnOpened() {}

  private:
    // The transport of the last full open, or null before the first. Transports live as
    // long as the channel, so that IsOpen on another thread never looks at one being
    // replaced.
    PortTransport* Transport() const { return active_.load(); }
    // The transport for port's scheme, made on first use; null with the error set when no
    // transport takes the name or opening was stopped.
    PortTransport* TransportFor(const std::string& port);

    void ReaderMain();
    // The shared reader instead of a thread, where the transport gives a descriptor.
    bool StartSharedReader(PortTransport& transport);
    bool OnSharedReadable(short events);
    void Deliver(const std::uint8_t* data, std::size_t count);
    void SetError(SerialError error);
    // Where a transport's report goes: from the reader (its thread, or the shared reader
    // handing this channel's bytes over) the reader's error, from anywhere else the channel's.
    void Report(SerialError error);
    // The speeds and parities every transport takes; false with the error set otherwise.
    bool CheckLineSetting(unsigned baud, Parity parity);

    const TransportRegistry registry_;
    // Before the transports, which report into them until they are destroyed.
    mutable std::mutex error_mutex_;
    SerialError last_error_;
    SerialError reader_error_;

    std::mutex transports_mutex_;  // transports_ and opening_stopped_
    std::map<std::string, std::unique_ptr<PortTransport>> transports_;  // by scheme
    bool opening_stopped_ = false;
    std::chrono::milliseconds open_timeout_{3000};
    std::atomic<PortTransport*> active_{nullptr};  // none before the first full open
    std::string port_;  // of the last full open, for Open's same-port test

    std::mutex write_lock_;  // serialises Write

    std::thread reader_;
    std::mutex reader_mutex_;  // reader_ended_, shared_, shared_token_
    std::condition_variable reader_ended_cv_;
    bool reader_ended_ = true;
    // Watched by the shared reader: until StopReader has made sure its handler is over.
    SharedReader* shared_ = nullptr;
    std::uint64_t shared_token_ = 0;

    std::atomic<std::uint64_t> bytes_received_{0};
};

// The one way to make a channel: T is a class derived from CXSerial whose constructor takes
// the CXSerial::Construction ticket. Stopping the reader here, before T's destructor runs,
// keeps every derived class's OnByte in force for as long as the reader can call it, so no
// derived class has to remember to close in its own destructor. Final, so that nothing
// derived from it is destroyed before it closes.
template <class T>
class Channel final : public T {
  public:
    // The real transports: the OS's serial ports, rfc2217:// and socket://.
    Channel() : Channel(DefaultTransports()) {}
    // Other transports, for example a test's fake.
    explicit Channel(TransportRegistry transports)
        : T(CXSerial::Construction(std::move(transports))) {}
    ~Channel() { this->Close(); }
};

}  // namespace tovra
