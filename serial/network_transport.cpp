#include "serial/port_transport.h"

namespace tovra {

namespace {
class NetworkTransport final : public PortTransport {
  public:
    using PortTransport::PortTransport;
    bool Open(const std::string& port) override {
        SetError(SerialErrorKind::NotFound, port + ": network ports are not available yet.");
        return false;
    }
    bool Configure(unsigned, unsigned) override { return false; }
    void Close() override {}
    bool IsOpen() const override { return false; }
    IoResult WriteChunk(const std::uint8_t*, std::size_t, std::size_t& sent) override {
        sent = 0;
        return IoResult::Failed;
    }
    bool PrepareReader() override { return false; }
    void SignalStop() override {}
    bool ReadLoop(const Deliver&) override { return false; }
    void ReleaseReader() override {}
};
}  // namespace

std::unique_ptr<PortTransport> MakeNetworkTransport(PortTransport::ErrorSink errors) {
    return std::make_unique<NetworkTransport>(std::move(errors));
}

}  // namespace tovra
