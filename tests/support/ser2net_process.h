/*
 * Runs ser2net as a child process for one test and tears it down afterwards. The constructor makes
 * a temporary directory whose name is unique per process and per object. Start writes a YAML
 * configuration there with one connection per Port, each on a port picked by FreePort. It then
 * spawns the binary with its output sent to a log file and polls until every port is bound or ten
 * seconds pass. Stop kills and reaps the child, and the destructor calls it before deleting the
 * directory. Url reads tcp_port, which is set only by Start, so it should be called after Start.
 */
#pragma once

// ser2net (the Debian package) in the foreground for one test, on 127.0.0.1 only, exposing
// pseudo-terminals (simulated modules) as telnet RFC 2217 and raw TCP ports. Stopped and
// its files removed when the object goes.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tovra::testing {

class Ser2NetProcess {
  public:
    enum class Accepter { Rfc2217, RawTcp };
    struct Port {
        std::string device;  // the pseudo-terminal ser2net opens
        Accepter accepter;
        int tcp_port = 0;  // filled in by Start
    };

    static std::string Binary() {
        for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net"}) {
            if (::access(path, X_OK) == 0) {
                return path;
            }
        }
        return {};
    }
    // True when either fixed path is executable; a test can use this to skip itself when ser2net
    // is not installed.
    static bool Available() { return !Binary().empty(); }

    explicit Ser2NetProcess(std::vector<Port> ports) : ports_(std::move(ports)) {
        // The process id separates concurrent test processes, and this counter separates objects
        // made within one process.
        static int n = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("tovra-ser2net-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        std::filesystem::create_directories(dir_);
    }
    ~Ser2NetProcess() {
        Stop();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    Ser2NetProcess(const Ser2NetProcess&) = delete;
    Ser2NetProcess& operator=(const Ser2NetProcess&) = delete;

    // Writes the configuration with free ports and starts the server; true once every port
    // takes connections.
    bool Start() {
        std::ofstream yaml(dir_ / "ser2net.yaml");
        yaml << "%YAML 1.1\n---\n";
        int i = 0;
        for (Port& p : ports_) {
            // FreePort binds port 0 and closes the socket, so the port is released again before
            // ser2net binds it.
            p.tcp_port = FreePort();
            // Connections get YAML anchors c0, c1 and so on, in the same order as ports_.
            yaml << "connection: &c" << i++ << "\n"
                 << "  accepter: "
                 << (p.accepter == Accepter::Rfc2217 ? "telnet(rfc2217),tcp,127.0.0.1,"
                                                     : "tcp,127.0.0.1,")
                 << p.tcp_port << "\n"
                 << "  enable: on\n"
                 << "  options:\n    kickolduser: true\n"
                 << "  connector: serialdev," << p.device << ",9600n81,local\n";
        }
        yaml.close();
        const std::string binary = Binary();
        const std::string config = (dir_ / "ser2net.yaml").string();
        const std::string pid_file = (dir_ / "ser2net.pid").string();
        const std::string log = (dir_ / "ser2net.log").string();
        // -c and -P take the configuration and pid file paths inside dir_.
        std::vector<std::string> args{binary, "-n", "-d", "-c", config, "-P", pid_file};
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The log is opened as descriptor 1 first, so the dup2 that follows points standard error
        // at the same file.
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // The binary is run by its full path from Binary(); when that is empty the spawn fails and
        // Start returns false.
        const bool spawned =
            ::posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        if (!spawned) {
            // Resetting pid_ keeps Stop from signalling a child that was never started.
            pid_ = -1;
            return false;
        }
        // One deadline covers all ports together, not each one. On time-out the child is left
        // running until Stop or the destructor kills it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (const Port& p : ports_) {
            while (!Accepts(p.tcp_port)) {
                if (std::chrono::steady_clock::now() > deadline) {
                    return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        return true;
    }

    // Ends the server at once, as a host going away does.
    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    // "rfc2217://127.0.0.1:N" or "socket://127.0.0.1:N" for the port given i-th.
    std::string Url(std::size_t i) const {
        // at() throws std::out_of_range for an index past the ports given.
        const Port& p = ports_.at(i);
        return std::string(p.accepter == Accepter::Rfc2217 ? "rfc2217://" : "socket://") +
               "127.0.0.1:" + std::to_string(p.tcp_port);
    }

  private:
    static int FreePort() {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int port = 0;
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
            port = ntohs(a.sin_port);
        }
        ::close(s);
        // Returns 0 when bind or getsockname fails.
        return port;
    }

    // Whether something listens on the port: a listening check, not a connection, which
    // ser2net would take for a user and open the device for.
    static bool Accepts(int port) {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        const int one = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        const bool free = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        return !free;
    }

    std::vector<Port> ports_;
    std::filesystem::path dir_;
    // -1 while no child is running; Stop and a failed spawn both set it back.
    pid_t pid_ = -1;
};

}  // namespace tovra::testing
