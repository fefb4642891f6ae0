/*
 * Runs the system's tinyproxy as a child process on a loopback port, so that tests can send
 * traffic through a real proxy. The constructor picks a port, writes the configuration, spawns the
 * program and waits until the port answers; the destructor ends the child and reaps it. A failed
 * start does not throw, so a test asks running() before it relies on the proxy.
 */
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace quorvel::testing {

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The socket is
// closed before returning because the proxy has to bind that port itself.
inline std::uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

inline bool accepting(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// A tinyproxy on loopback, in the foreground, with a configuration of its own; optionally it demands
// credentials.
class TinyProxy {
  public:
    TinyProxy(const std::filesystem::path& directory, bool requireCredentials) : port_(freeLoopbackPort()) {
        const auto config = directory / "tinyproxy.conf";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the child reads it.
        std::ofstream(config) << "Port " << port_ << "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\n"
                              << "MaxClients 4\nLogLevel Info\n"
                              << (requireCredentials ? "BasicAuth quorvel secret\n" : "");
        const std::string log = (directory / "tinyproxy.log").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Must follow the addopen: stderr becomes a copy of descriptor 1, which by then is the log
        // file.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const std::string configPath = config.string();
        char* argv[] = {const_cast<char*>("tinyproxy"), const_cast<char*>("-d"), const_cast<char*>("-c"),
                        const_cast<char*>(configPath.c_str()), nullptr};
        // On failure pid_ is set to -1, which skips the wait below and makes running() false.
        if (posix_spawnp(&pid_, "tinyproxy", &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Up to 200 tries with 10 ms sleeps, about two seconds, ending early once the port
        // accepts.
        for (int attempt = 0; pid_ > 0 && attempt < 200 && !accepting(port_); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~TinyProxy() {
        // Without this check, kill(-1) would signal every process the user may signal.
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    bool running() const { return pid_ > 0 && accepting(port_); }
    std::uint16_t port() const { return port_; }

  private:
    std::uint16_t port_;
    pid_t pid_ = -1;
};

}  // namespace quorvel::testing
