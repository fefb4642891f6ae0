/*
 * Hashes and checks the admin password with libsodium's Argon2id. The hash string holds its own
 * salt and limits, so a check needs nothing but that string and the password.
 */
#include "server/admin/password.h"

#include <sodium.h>

namespace quorvel::admin {

std::optional<std::string> hashAdminPassword(std::string_view password) {
    if (sodium_init() < 0)
        return std::nullopt;
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return std::nullopt;
    return std::string(hash);
}

bool verifyAdminPassword(std::string_view storedHash, std::string_view password) {
    // sodium_init may be called repeatedly; only a negative result is a failure.
    // crypto_pwhash_STRBYTES counts the terminator, so a valid hash is shorter than that.
    if (sodium_init() < 0 || storedHash.empty() || storedHash.size() >= crypto_pwhash_STRBYTES)
        return false;
    const std::string hash(storedHash);  // libsodium wants it terminated
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace quorvel::admin
