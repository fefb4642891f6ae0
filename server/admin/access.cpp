#include "server/admin/access.h"

#include <sodium.h>

#include <array>

#include "server/admin/password.h"

namespace quorvel::admin {

namespace {

constexpr std::size_t kTokenBytes = 32;
constexpr std::string_view kFormTokenContext = "quorvel admin form token";

std::string base64url(const unsigned char* bytes, std::size_t n) {
    std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, n, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    // The buffer has room for libsodium's closing NUL, so the string is cut there: 32 bytes leave
    // 43 characters.
    out.resize(out.find('\0'));
    return out;
}

}  // namespace

std::string AdminAccess::newRandomToken() {
    // An empty result means failure: login() then opens no session, and sameToken() matches
    // nothing.
    if (sodium_init() < 0)
        return {};
    std::array<unsigned char, kTokenBytes> bytes;
    randombytes_buf(bytes.data(), bytes.size());
    return base64url(bytes.data(), bytes.size());
}

bool AdminAccess::sameToken(std::string_view a, std::string_view b) {
    // Two empty tokens do not match, so a missing cookie and a missing field cannot agree. The
    // sizes must be equal before sodium_memcmp, which reads the same length from both.
    return !a.empty() && a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string AdminAccess::sessionKey(std::string_view sessionToken) {
    std::array<unsigned char, crypto_generichash_BYTES> hash;
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(sessionToken.data()),
                       sessionToken.size(), nullptr, 0);
    std::string hex(hash.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), hash.data(), hash.size());
    hex.pop_back();
    return hex;
}

std::string AdminAccess::formToken(std::string_view sessionToken) {
    std::array<unsigned char, kTokenBytes> mac;
    // The session token is the key and the fixed context the message, so one session gives the
    // same form token each time.
    crypto_generichash(mac.data(), mac.size(),
                       reinterpret_cast<const unsigned char*>(kFormTokenContext.data()),
                       kFormTokenContext.size(), reinterpret_cast<const unsigned char*>(sessionToken.data()),
                       sessionToken.size());
    return base64url(mac.data(), mac.size());
}

bool AdminAccess::formTokenMatches(std::string_view sessionToken, std::string_view formToken) {
    return !sessionToken.empty() && sameToken(AdminAccess::formToken(sessionToken), formToken);
}

AdminAccess::Login AdminAccess::login(std::string_view address, std::string_view password, std::int64_t now) {
    std::lock_guard lock(loginMutex_);
    std::int64_t failures = 0;
    if (!store_.loginFailuresSince(std::string(address), now - kLoginWindowSeconds, failures))
        return {};
    if (failures >= kLoginFailuresAllowed)
        return {LoginOutcome::tooManyAttempts, {}};
    std::optional<std::string> hash;
    if (!store_.readPasswordHash(hash))
        return {};
    if (!hash)
        return {LoginOutcome::noPassword, {}};
    if (!verifyAdminPassword(*hash, password)) {
        if (!store_.addLoginFailure(std::string(address), now, now - kLoginWindowSeconds))
            return {};
        return {LoginOutcome::wrongPassword, {}};
    }
    std::string token = newRandomToken();
    if (token.empty() || !store_.addSession(sessionKey(token), now + kSessionSeconds))
        return {};
    return {LoginOutcome::opened, std::move(token)};
}

AdminAccess::SessionState AdminAccess::session(std::string_view sessionToken, std::int64_t now) {
    if (sessionToken.empty())
        return SessionState::none;
    bool open = false;
    if (!store_.sessionOpen(sessionKey(sessionToken), now, open))
        return SessionState::unavailable;
    return open ? SessionState::open : SessionState::none;
}

bool AdminAccess::logout(std::string_view sessionToken) {
    return sessionToken.empty() || store_.removeSession(sessionKey(sessionToken));
}

}  // namespace quorvel::admin
