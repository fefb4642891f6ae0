/*
 * Keeps a simulated remote as one fixed-size file image that ends in a checksum. save() builds the
 * whole image in memory before an atomic write; load() checks the header fields and the checksum
 * before it changes the remote, so a rejected file never leaves it half filled.
 */
#include "simulator/remote_state_file.h"

#include <zlib.h>

#include <vector>

#include "core/atomic_file.h"
#include "core/file_input.h"
#include "simulator/simulator_errors.h"

namespace quorvel {

namespace {

std::uint32_t readLe32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

void appendLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t crcOf(const std::uint8_t* bytes, std::size_t length) {
    return static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), bytes, static_cast<uInt>(length)));
}

}  // namespace

std::filesystem::path simulatorStateDirectory(const std::function<const char*(const char*)>& environment) {
    std::filesystem::path base;
    const char* state = environment("XDG_STATE_HOME");
    // An empty or relative value fails this test and falls back to HOME.
    if (state && std::filesystem::path(state).is_absolute()) {
        base = state;
    } else {
        const char* home = environment("HOME");
        if (!home || !*home)
            return {};
        base = std::filesystem::path(home) / ".local" / "state";
    }
    return base / "quorvel" / "simulator";
}

ErrorCode RemoteStateFile::load(SimulatedRemote& remote, bool& found) const {
    std::string bytes;
    const FileRead read = readWholeFile(path_, bytes);
    // Any result but missing counts as found, so an unreadable file gives an error and does not
    // pass for a new remote.
    found = read != FileRead::missing;
    if (!found)
        return kSuccess;
    // The exact size is checked first, since the fixed offsets below are read without bounds
    // checks.
    if (read != FileRead::read || bytes.size() != kFileSize)
        return kSimStateCorrupt;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (readLe32(p) != kMagic || readLe32(p + 4) != kFormat ||
        readLe32(p + 8) != static_cast<std::uint32_t>(remote.family()) ||
        readLe32(p + kFileSize - 4) != crcOf(p, kFileSize - 4))
        return kSimStateCorrupt;
    remote.restoreSavedWord(readLe32(p + 12));
    std::copy_n(p + 16, kRemoteMemorySize, remote.memory().begin());
    // The remote now matches the file, so nothing is left to save.
    remote.clearChanged();
    return kSuccess;
}

ErrorCode RemoteStateFile::save(const SimulatedRemote& remote) const {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kFileSize);
    appendLe32(bytes, kMagic);
    appendLe32(bytes, kFormat);
    appendLe32(bytes, static_cast<std::uint32_t>(remote.family()));
    appendLe32(bytes, remote.savedWord());
    bytes.insert(bytes.end(), remote.memory().begin(), remote.memory().end());
    // Computed before its own four bytes are appended, just as load() leaves them out.
    appendLe32(bytes, crcOf(bytes.data(), bytes.size()));
    return writeFileAtomically(path_, bytes, 0644, *output_) == kSuccess ? kSuccess : kSimStateWriteFailed;
}

ErrorCode RemoteStateFile::remove() const {
    std::error_code error;
    // A file that does not exist sets no error here, so removing twice succeeds.
    std::filesystem::remove(path_, error);
    return error ? kSimStateWriteFailed : kSuccess;
}

}  // namespace quorvel
