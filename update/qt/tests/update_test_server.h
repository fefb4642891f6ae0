#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::testing {

// A scripted update server on 127.0.0.1 for the exchange's real-socket tests. It accepts one connection at a
// time, reads one whole HTTP request (head and Content-Length bytes of body), and answers with the pieces of
// its script, each sent separately with a pause between them so that the client sees them apart. A script
// that ends with `silent` keeps the connection open without answering.
class UpdateTestServer {
  public:
    struct Script {
        std::vector<std::string> pieces;
        bool silent = false;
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

  private:
    void run();
    void serve(int client);

    Script script_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<ReceivedRequest> requests_;
    std::thread thread_;
};

}  // namespace quorvel::testing
