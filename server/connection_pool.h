#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/sql.h"

namespace quorvel::server {

// Up to `size` connections to one store, opened when first needed and shared by the threads of a serve
// process; a thread waits while all are in use. A connection whose engine went away is reopened later.
class ConnectionPool {
  public:
    ConnectionPool(std::string uri, std::size_t size);

    class Lease {
      public:
        Lease(ConnectionPool& pool, std::unique_ptr<SqlConnection> connection)
            : pool_(&pool), connection_(std::move(connection)) {}
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        SqlConnection* operator->() const { return connection_.get(); }
        SqlConnection& operator*() const { return *connection_; }
        explicit operator bool() const { return connection_ != nullptr; }

      private:
        ConnectionPool* pool_;
        std::unique_ptr<SqlConnection> connection_;
    };

    // A connection, or an empty lease with `error` set when the store cannot be opened.
    Lease acquire(std::string& error);
    // Opens every connection not open yet, so that a process's first exchanges do not each wait for the
    // engine to start a session; one that cannot be opened now is opened when first needed, as always.
    void openAll();
    const std::string& uri() const { return uri_; }

  private:
    void release(std::unique_ptr<SqlConnection> connection);

    std::string uri_;
    std::size_t size_;
    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<SqlConnection>> idle_;
    std::size_t open_ = 0;
};

}  // namespace quorvel::server
