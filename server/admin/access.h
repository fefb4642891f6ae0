#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "server/admin/access_store.h"

namespace quorvel::admin {

inline constexpr std::int64_t kSessionSeconds = 12 * 3600;
inline constexpr std::int64_t kLoginWindowSeconds = 15 * 60;
inline constexpr std::int64_t kLoginFailuresAllowed = 5;  // per client address and window

// Logins, sessions and the tokens that guard the forms. A session token is 32 random bytes (base64url) held
// only by the browser's cookie; the store keeps its BLAKE2b hash, so a copy of the store opens no session.
// A session's form token is derived from its session token, so it needs no storage and dies with the session.
class AdminAccess {
  public:
    explicit AdminAccess(AdminAccessStore& store) : store_(store) {}

    enum class LoginOutcome { opened, wrongPassword, tooManyAttempts, noPassword, unavailable };
    struct Login {
        LoginOutcome outcome = LoginOutcome::unavailable;
        std::string sessionToken;  // when opened
    };
    Login login(std::string_view address, std::string_view password, std::int64_t now);

    enum class SessionState { open, none, unavailable };
    SessionState session(std::string_view sessionToken, std::int64_t now);
    bool logout(std::string_view sessionToken);

    static std::string formToken(std::string_view sessionToken);
    static bool formTokenMatches(std::string_view sessionToken, std::string_view formToken);

    // The login form has no session yet: its token is a random value also set as a short-lived cookie, and
    // the two must agree (with SameSite=Strict no other site can send the cookie).
    static std::string newRandomToken();
    static bool sameToken(std::string_view a, std::string_view b);

  private:
    static std::string sessionKey(std::string_view sessionToken);
    AdminAccessStore& store_;
    // One login at a time: attempts sent at once would otherwise all read the failures before any was
    // recorded and pass the limit together, each with its Argon2id memory.
    std::mutex loginMutex_;
};

}  // namespace quorvel::admin
