#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::testing {

// A scripted update server on 127.0.0.1 for the exchange's real-socket tests. It accepts one connection at a
// time, reads one whole HTTP request (head and Content-Length bytes of body), and answers with the pieces of
// its script, each sent separately with a pause between them so that the client sees them apart. A script
// that ends with `silent` keeps the connection open without answering. With `onDemand` each piece after the
// first waits for a release() instead of the pause, so a test on a virtual clock sets the server's pace.
class UpdateTestServer {
  public:
    struct Script {
        std::vector<std::string> pieces;
        bool silent = false;
        bool onDemand = false;
    };

    struct ReceivedRequest {
        std::string head;
        std::string body;
    };

    explicit UpdateTestServer(Script script);
    ~UpdateTestServer();
    UpdateTestServer(const UpdateTestServer&) = delete;
    UpdateTestServer& operator=(const UpdateTestServer&) = delete;

    std::uint16_t port() const { return port_; }
    // The requests received so far.
    std::vector<ReceivedRequest> requests() const;
    // Lets an onDemand script send its next piece.
    void release();

  private:
    void run();
    void serve(int client);
    // The pause before a piece after the first; false when the server is stopping.
    bool awaitNextPiece();

    Script script_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<ReceivedRequest> requests_;
    std::condition_variable released_;
    int releases_ = 0;
    std::thread thread_;
};

namespace server_detail {

inline constexpr int kPollMs = 50;
inline constexpr auto kPauseBetweenPieces = std::chrono::milliseconds(30);

// Waits for `fd` to be readable while the server is not stopping.
inline bool waitReadable(int fd, const std::atomic<bool>& stopping) {
    while (!stopping) {
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, kPollMs);
        if (ready > 0)
            return true;
        if (ready < 0)
            return false;
    }
    return false;
}

inline std::size_t contentLength(const std::string& head) {
    const std::string name = "\r\nContent-Length:";
    const std::size_t at = head.find(name);
    return at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + name.size(), nullptr, 10);
}

}  // namespace server_detail

inline UpdateTestServer::UpdateTestServer(Script script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

inline UpdateTestServer::~UpdateTestServer() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

inline std::vector<UpdateTestServer::ReceivedRequest> UpdateTestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

inline void UpdateTestServer::release() {
    {
        std::lock_guard lock(mutex_);
        ++releases_;
    }
    released_.notify_one();
}

inline bool UpdateTestServer::awaitNextPiece() {
    if (!script_.onDemand) {
        std::this_thread::sleep_for(server_detail::kPauseBetweenPieces);
        return true;
    }
    std::unique_lock lock(mutex_);
    while (releases_ == 0) {
        if (stopping_)
            return false;
        released_.wait_for(lock, std::chrono::milliseconds(server_detail::kPollMs));
    }
    --releases_;
    return true;
}

inline void UpdateTestServer::run() {
    while (server_detail::waitReadable(listener_, stopping_)) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        serve(client);
        ::close(client);
    }
}

inline void UpdateTestServer::serve(int client) {
    const int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::string data;
    std::size_t headEnd = std::string::npos;
    while (headEnd == std::string::npos ||
           data.size() < headEnd + 4 + server_detail::contentLength(data.substr(0, headEnd + 4))) {
        if (!server_detail::waitReadable(client, stopping_))
            return;
        char chunk[65536];
        const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
        if (n <= 0)
            return;
        data.append(chunk, static_cast<std::size_t>(n));
        if (headEnd == std::string::npos)
            headEnd = data.find("\r\n\r\n");
    }
    {
        std::lock_guard lock(mutex_);
        requests_.push_back({data.substr(0, headEnd + 4), data.substr(headEnd + 4)});
    }
    for (std::size_t i = 0; i < script_.pieces.size(); ++i) {
        if (i > 0 && !awaitNextPiece())
            return;
        const std::string& piece = script_.pieces[i];
        if (::send(client, piece.data(), piece.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(piece.size()))
            return;
    }
    if (!script_.silent)
        return;
    // Silent: hold the connection until the client gives up or the test ends.
    while (server_detail::waitReadable(client, stopping_)) {
        char chunk[256];
        if (::recv(client, chunk, sizeof chunk, 0) <= 0)
            return;
    }
}

}  // namespace quorvel::testing
