#include "server/connection_pool.h"

namespace quorvel::server {

// A size of 0 becomes 1, as otherwise acquire would wait for ever.
ConnectionPool::ConnectionPool(std::string uri, std::size_t size)
    : uri_(std::move(uri)), size_(size ? size : 1) {}

ConnectionPool::Lease::~Lease() {
    if (connection_)
        pool_->release(std::move(connection_));
}

ConnectionPool::Lease ConnectionPool::acquire(std::string& error) {
    {
        std::unique_lock lock(mutex_);
        available_.wait(lock, [&] { return !idle_.empty() || open_ < size_; });
        if (!idle_.empty()) {
            auto connection = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(connection));
        }
        // The slot is counted under the lock but the connection is opened outside it, so a slow
        // open does not hold up other threads. A failed open gives the slot back.
        ++open_;
    }
    auto connection = openSqlConnection(uri_, error);
    if (!connection) {
        std::lock_guard lock(mutex_);
        --open_;
        available_.notify_one();
    }
    return Lease(*this, std::move(connection));
}

void ConnectionPool::openAll() {
    std::vector<Lease> opened;
    opened.reserve(size_);
    std::string error;
    while (opened.size() < size_) {
        Lease lease = acquire(error);
        if (!lease)
            return;
        opened.push_back(std::move(lease));
    }
}

void ConnectionPool::release(std::unique_ptr<SqlConnection> connection) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(connection));
    available_.notify_one();
}

}  // namespace quorvel::server
