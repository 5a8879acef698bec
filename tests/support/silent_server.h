#pragma once

// A server on 127.0.0.1 that takes connections and never answers: a ledger database that
// hangs, for the tests of waits that a stop or a time-out must end. POSIX; usable from any
// test framework (a test checks Listening()).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace tovra::testing {

class SilentServer {
  public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), size) == 0 &&
                     ::listen(fd_, 16) == 0 &&
                     ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size) == 0;
        port_ = ntohs(addr.sin_port);
    }
    ~SilentServer() { HangUp(); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    bool Listening() const { return listening_; }

    // A PostgreSQL address of it, with the query given ("connect_timeout=0").
    std::string Uri(const std::string& query) const {
        return "postgresql://tovra@127.0.0.1:" + std::to_string(port_) + "/fleet?" + query;
    }

    // A client has connected and waits for an answer (the connection is never accepted).
    bool Called() const {
        pollfd p{fd_.load(), POLLIN, 0};
        return p.fd >= 0 && ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
    }

    // Any thread: stops listening; the connections waiting are reset, which ends every
    // client's wait. For a test that must end even when what it tests does not.
    void HangUp() {
        const int fd = fd_.exchange(-1);
        if (fd >= 0) {
            ::close(fd);
        }
    }

  private:
    std::atomic<int> fd_{-1};
    bool listening_ = false;
    int port_ = 0;
};

}  // namespace tovra::testing
