#include "server/content_digest.h"

#include <sodium.h>

namespace quorvel::server {

namespace {

constexpr std::size_t kDigestLength = 16;

}  // namespace

Bytes contentDigest(std::span<const std::uint8_t> bytes) {
    Bytes out(kDigestLength);
    crypto_generichash(out.data(), out.size(), bytes.data(), bytes.size(), nullptr, 0);
    return out;
}

}  // namespace quorvel::server
