#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::admin {

// What the dashboard keeps of its own in the server's store, shared by every serve process: the admin
// password's hash, the open sessions (by a hash of their token) and the recent failed logins. Every operation
// returns false when the store did not answer; the dashboard then refuses rather than guesses.
class AdminAccessStore {
  public:
    virtual ~AdminAccessStore() = default;

    virtual bool readPasswordHash(std::optional<std::string>& hash) = 0;
    // Replaces the hash and ends every open session.
    virtual bool writePasswordHash(const std::string& hash) = 0;

    virtual bool addSession(const std::string& key, std::int64_t expires) = 0;
    virtual bool sessionOpen(const std::string& key, std::int64_t now, bool& open) = 0;
    virtual bool removeSession(const std::string& key) = 0;

    // Also forgets failures older than `forgetBefore`.
    virtual bool addLoginFailure(const std::string& address, std::int64_t time,
                                 std::int64_t forgetBefore) = 0;
    virtual bool loginFailuresSince(const std::string& address, std::int64_t since, std::int64_t& count) = 0;
};

}  // namespace quorvel::admin
