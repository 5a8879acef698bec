#pragma once

// A server on 127.0.0.1 that takes connections and never answers: a ledger database that
// hangs, for the tests of waits that a stop or a time-out must end. POSIX.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), size), 0);
        EXPECT_EQ(::listen(fd_, 16), 0);
        EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size), 0);
        port_ = ntohs(addr.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    // A PostgreSQL address of it, with the query given ("connect_timeout=0").
    std::string Uri(const std::string& query) const {
        return "postgresql://tovra@127.0.0.1:" + std::to_string(port_) + "/fleet?" + query;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace tovra::testing
