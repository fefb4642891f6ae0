/*
 * Creates signing keys, appends signed trailers to installers and checks them again. The key file
 * holds only the seed; signing derives the full secret key from it and wipes that key once the
 * signature is made. Signing and verification both hash the installer's bytes through libsodium's
 * multi-part interface, so one may pass them whole and the other in chunks. Each public operation
 * that uses libsodium's keys or signatures calls sodium_init first, which may be repeated without
 * harm.
 */
#include "core/installer_signature.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "build_settings.h"
#include "core/atomic_file.h"
#include "core/core_errors.h"
#include "core/file_input.h"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

using Seed = std::array<std::uint8_t, crypto_sign_SEEDBYTES>;
using SecretKey = std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES>;

// The header spells these sizes as plain numbers; a mismatch with libsodium's would make its calls
// overrun or underfill the buffers.
static_assert(sizeof(SigningPublicKey) == crypto_sign_PUBLICKEYBYTES);
static_assert(kSignatureSize == crypto_sign_BYTES);

// Accepts exactly 2 * N digits. Because an end pointer is passed, sodium_hex2bin stops at a
// non-hexadecimal character and can still report success, so the decoded length must be compared
// too: with a `g` at index 10 it yields 5 bytes, not N.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> parseHex(std::string_view hex) {
    std::array<std::uint8_t, N> bytes{};
    std::size_t length = 0;
    const char* end = nullptr;
    if (hex.size() != 2 * N ||
        sodium_hex2bin(bytes.data(), N, hex.data(), hex.size(), nullptr, &length, &end) != 0 || length != N) {
        return std::nullopt;
    }
    return bytes;
}

std::uint64_t readLittleEndian64(const std::uint8_t* bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

// The lowest byte goes first whatever the host's byte order: 1000 (0x3E8) is stored as E8 03 and
// six zero bytes.
void writeLittleEndian64(std::uint8_t* bytes, std::uint64_t value) {
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// pread may deliver less than asked, so it is repeated until `count` bytes are in. Reaching the
// end of the file early is a failure, which also covers a file that shrinks while it is being
// verified.
bool readAt(int fd, std::uint8_t* bytes, std::size_t count, off_t offset) {
    while (count > 0) {
        const ssize_t n = ::pread(fd, bytes, count, offset);
        if (n <= 0)
            return false;
        bytes += n;
        count -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> readBytes(const fs::path& file) {
    std::string text;
    if (readWholeFile(file, text) != FileRead::read)
        return std::nullopt;
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

ErrorCode readSecretKey(const fs::path& keyFile, SecretKey& secretKey) {
    const auto text = readBytes(keyFile);
    if (!text)
        return kFileReadFailed;
    // generateSigningKey ends the file with a newline, and an edited file may carry more, so
    // trailing line ends and spaces are dropped before the strict length check.
    std::string_view hex(reinterpret_cast<const char*>(text->data()), text->size());
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r' || hex.back() == ' '))
        hex.remove_suffix(1);
    auto seed = parseHex<crypto_sign_SEEDBYTES>(hex);
    if (!seed)
        return kKeyMalformed;
    SigningPublicKey publicKey;
    crypto_sign_seed_keypair(publicKey.data(), secretKey.data(), seed->data());
    sodium_memzero(seed->data(), seed->size());
    return kSuccess;
}

}  // namespace

std::optional<SigningPublicKey> parsePublicKey(std::string_view hex) {
    return parseHex<32>(hex);
}

std::string publicKeyHex(const SigningPublicKey& key) {
    // sodium_bin2hex also writes a terminating NUL, so 65 characters are reserved for 64 digits
    // and the last is removed afterwards.
    std::string hex(2 * key.size() + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), key.data(), key.size());
    hex.pop_back();
    return hex;
}

std::optional<SigningPublicKey> builtInPublicKey() {
    return parsePublicKey(build::kInstallerPublicKey);
}

ErrorCode generateSigningKey(const fs::path& keyFile, SigningPublicKey& publicKey) {
    if (sodium_init() < 0)
        return kFileWriteFailed;
    std::error_code error;
    if (fs::exists(keyFile, error))
        return kKeyFileExists;
    Seed seed;
    randombytes_buf(seed.data(), seed.size());
    SecretKey secretKey;
    crypto_sign_seed_keypair(publicKey.data(), secretKey.data(), seed.data());
    std::array<char, 2 * crypto_sign_SEEDBYTES + 2> hex{};
    sodium_bin2hex(hex.data(), hex.size(), seed.data(), seed.size());
    // The newline replaces the NUL that sodium_bin2hex put after the 64 digits, so 65 bytes of the
    // array go to the file.
    hex[2 * crypto_sign_SEEDBYTES] = '\n';
    // O_EXCL: a key file that appeared meanwhile is not replaced either.
    const int fd = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Saved at once, since the calls below may change errno before it is examined.
    const int openError = fd < 0 ? errno : 0;
    bool written = fd >= 0;
    if (written) {
        const std::size_t size = 2 * crypto_sign_SEEDBYTES + 1;
        // A short write counts as a failure. The descriptor is closed either way, and the
        // incomplete file is removed so that a later attempt is not refused with kKeyFileExists.
        written = ::write(fd, hex.data(), size) == static_cast<ssize_t>(size) && ::fsync(fd) == 0;
        written = ::close(fd) == 0 && written;
        if (!written)
            ::unlink(keyFile.c_str());
    }
    sodium_memzero(seed.data(), seed.size());
    sodium_memzero(secretKey.data(), secretKey.size());
    sodium_memzero(hex.data(), hex.size());
    if (openError == EEXIST)
        return kKeyFileExists;
    return written ? kSuccess : kFileWriteFailed;
}

ErrorCode signInstaller(const fs::path& keyFile, const fs::path& input, const fs::path& output) {
    if (sodium_init() < 0)
        return kFileWriteFailed;
    SecretKey secretKey;
    if (const ErrorCode result = readSecretKey(keyFile, secretKey); result != kSuccess)
        return result;
    auto bytes = readBytes(input);
    if (!bytes) {
        sodium_memzero(secretKey.data(), secretKey.size());
        return kFileReadFailed;
    }
    const std::size_t payloadSize = bytes->size();
    bytes->resize(payloadSize + kInstallerTrailerSize);
    // Taken only after the resize, which may move the bytes. For a 1000-byte input the output has
    // 1080: the signature starts at 1000, the length at 1064 and the magic at 1072.
    std::uint8_t* trailer = bytes->data() + payloadSize;
    crypto_sign_state state;
    crypto_sign_init(&state);
    crypto_sign_update(&state, bytes->data(), payloadSize);
    crypto_sign_final_create(&state, trailer, nullptr, secretKey.data());
    sodium_memzero(secretKey.data(), secretKey.size());
    writeLittleEndian64(trailer + kSignatureSize, payloadSize);
    std::memcpy(trailer + kSignatureSize + 8, kInstallerSignatureMagic.data(),
                kInstallerSignatureMagic.size());
    return writeFileAtomically(output, *bytes, 0755);
}

ErrorCode verifyInstaller(const fs::path& file, const SigningPublicKey& publicKey) {
    if (sodium_init() < 0)
        return kInstallerUnreadable;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return kInstallerUnreadable;
    struct stat status {};
    ErrorCode result = kSuccess;
    std::array<std::uint8_t, kInstallerTrailerSize> trailer{};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        result = kInstallerUnreadable;
    } else if (static_cast<std::uint64_t>(status.st_size) < kInstallerTrailerSize) {
        // This size check must come first: the subtractions of the trailer size below would
        // otherwise go below zero.
        result = kInstallerUnsigned;
    } else if (!readAt(fd, trailer.data(), trailer.size(), status.st_size - off_t{kInstallerTrailerSize})) {
        result = kInstallerUnreadable;
    } else if (std::memcmp(trailer.data() + kSignatureSize + 8, kInstallerSignatureMagic.data(),
                           kInstallerSignatureMagic.size()) != 0) {
        result = kInstallerUnsigned;
    } else if (readLittleEndian64(trailer.data() + kSignatureSize) !=
               static_cast<std::uint64_t>(status.st_size) - kInstallerTrailerSize) {
        // A 1080-byte file must record 1000. If ten bytes were lost from its middle, the magic
        // would still be found at the end, but 1070 - 80 = 990 would not match.
        result = kInstallerLengthMismatch;
    } else {
        crypto_sign_state state;
        crypto_sign_init(&state);
        // Hashing in 64 KiB pieces keeps memory use independent of the installer's size: 200000
        // bytes take three full chunks and one of 3392.
        std::vector<std::uint8_t> chunk(1 << 16);
        std::uint64_t remaining = static_cast<std::uint64_t>(status.st_size) - kInstallerTrailerSize;
        off_t offset = 0;
        while (remaining > 0 && result == kSuccess) {
            const std::size_t count =
                static_cast<std::size_t>(std::min<std::uint64_t>(remaining, chunk.size()));
            if (!readAt(fd, chunk.data(), count, offset)) {
                result = kInstallerUnreadable;
            } else {
                crypto_sign_update(&state, chunk.data(), count);
                remaining -= count;
                offset += static_cast<off_t>(count);
            }
        }
        // The signature is judged only after every installer byte was hashed; a read error keeps
        // its own code.
        if (result == kSuccess && crypto_sign_final_verify(&state, trailer.data(), publicKey.data()) != 0) {
            result = kInstallerBadSignature;
        }
    }
    ::close(fd);
    return result;
}

ErrorCode verifyInstaller(const fs::path& file) {
    const auto key = builtInPublicKey();
    return key ? verifyInstaller(file, *key) : kInstallerBadSignature;
}

}  // namespace quorvel
