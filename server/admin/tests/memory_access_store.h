/*
 * Keeps the password hash, sessions and login failures in plain public members, so tests can set
 * them up and look at them directly. With fail set, operations still do their work and fill their
 * outputs but return false, so callers must go by the return value.
 */
#pragma once

#include <map>
#include <vector>

#include "server/admin/access_store.h"

namespace quorvel::admin {

// The access store's contract in memory, with a switch that makes every operation fail as a lost store would.
class MemoryAccessStore : public AdminAccessStore {
  public:
    bool fail = false;
    std::optional<std::string> hash;
    std::map<std::string, std::int64_t> sessions;
    std::vector<std::pair<std::string, std::int64_t>> failures;

    bool readPasswordHash(std::optional<std::string>& out) override {
        out = hash;
        return !fail;
    }
    bool writePasswordHash(const std::string& value) override {
        hash = value;
        // A new password ends every open session.
        sessions.clear();
        return !fail;
    }
    bool addSession(const std::string& key, std::int64_t expires) override {
        sessions[key] = expires;
        return !fail;
    }
    bool sessionOpen(const std::string& key, std::int64_t now, bool& open) override {
        // The count comes first so that looking up an unknown key does not insert it. A session
        // that expires at 1000 is open at 999 and closed at 1000.
        open = sessions.count(key) && sessions[key] > now;
        return !fail;
    }
    bool removeSession(const std::string& key) override {
        sessions.erase(key);
        return !fail;
    }
    // The last argument is ignored: older failures are kept and left to loginFailuresSince() to
    // filter.
    bool addLoginFailure(const std::string& address, std::int64_t time, std::int64_t) override {
        failures.emplace_back(address, time);
        return !fail;
    }
    bool loginFailuresSince(const std::string& address, std::int64_t since, std::int64_t& count) override {
        count = 0;
        for (const auto& [a, t] : failures)
            count += a == address && t >= since;
        return !fail;
    }
};

}  // namespace quorvel::admin
