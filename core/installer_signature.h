#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error_code.h"

namespace quorvel {

// A signed installer is the installer's bytes followed by an 80-byte trailer:
//   offset 0   64 bytes  Ed25519ph signature (libsodium crypto_sign_final_create) of the installer's bytes
//   offset 64   8 bytes  number of installer bytes before the trailer, little-endian
//   offset 72   8 bytes  the magic "QVLSIGN1"
inline constexpr std::size_t kSignatureSize = 64;
inline constexpr std::size_t kInstallerTrailerSize = 80;
inline constexpr std::string_view kInstallerSignatureMagic = "QVLSIGN1";

using SigningPublicKey = std::array<std::uint8_t, 32>;

// A public key written as 64 hexadecimal digits; none for anything else.
std::optional<SigningPublicKey> parsePublicKey(std::string_view hex);
std::string publicKeyHex(const SigningPublicKey& key);

// The maker's public key, a build setting.
std::optional<SigningPublicKey> builtInPublicKey();

// Makes a new key pair, writes its secret seed (64 hexadecimal digits) into `keyFile`, readable by the
// owner only, and returns the public key. An existing key file is never overwritten (kKeyFileExists).
ErrorCode generateSigningKey(const std::filesystem::path& keyFile, SigningPublicKey& publicKey);

// Writes `output` as the bytes of `input` followed by the trailer signed with the key of `keyFile`.
ErrorCode signInstaller(const std::filesystem::path& keyFile, const std::filesystem::path& input,
                        const std::filesystem::path& output);

// 0 when the file carries a valid trailer signed with `publicKey`; a detail code of why it is refused
// otherwise (unsigned, cut off, altered, signed by another key, unreadable).
ErrorCode verifyInstaller(const std::filesystem::path& file, const SigningPublicKey& publicKey);
// The same with the maker's built-in public key; a malformed built-in key refuses every file.
ErrorCode verifyInstaller(const std::filesystem::path& file);

}  // namespace quorvel
