/*
 * Serves the names of remotes and models from a copy of the newest published code database.
 * refresh() asks the store for the newest version, writes its bytes to a temporary file, loads
 * that and swaps the result into loaded_. The lookups work on whatever copy current() hands them
 * and give an empty string when there is none or the id is not found. mutex_ guards just the
 * pointer, so a slow load does not hold up lookups.
 */
#include "server/admin/published_names.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/utf.h"
#include "database/code_database.h"

namespace quorvel::admin {

// The loader reads a database from a file, which lives as long as the database does.
struct PublishedNames::Loaded {
    std::int64_t version = 0;
    std::string path;
    CodeDatabase database;

    // The path stays empty until a temporary file exists, so an object dropped before that removes
    // nothing.
    ~Loaded() {
        if (!path.empty())
            ::unlink(path.c_str());
    }
};

PublishedNames::PublishedNames(StoreQueries& store) : store_(store) {}
PublishedNames::~PublishedNames() = default;

// Returns a shared owner, so a caller can go on reading its database without the lock while
// refresh() replaces it; the old one goes when its last holder lets go.
std::shared_ptr<const PublishedNames::Loaded> PublishedNames::current() const {
    std::lock_guard lock(mutex_);
    return loaded_;
}

void PublishedNames::refresh() {
    const std::optional<std::int64_t> newest = store_.newestDatabaseVersion();
    const auto held = current();
    // Nothing is loaded when the store failed, when nothing is published (0), or when the held
    // version is already the newest. In all three cases the held names stay in use.
    if (!newest || *newest == 0 || (held && held->version == *newest))
        return;
    const std::optional<server::Bytes> content = store_.publishedDatabase(*newest);
    if (!content)
        return;
    auto loaded = std::make_shared<Loaded>();
    loaded->version = *newest;
    std::string path = (std::filesystem::temp_directory_path() / "quorvel-admin-db-XXXXXX").string();
    // mkstemp replaces the X's in place with the name it chose, so path holds the real name only
    // after this call.
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        return;
    // Set before the write and the load, so that the destructor removes the file if either of them
    // fails.
    loaded->path = path;
    const bool written =
        ::write(fd, content->data(), content->size()) == static_cast<ssize_t>(content->size());
    ::close(fd);
    // A short write counts as a failure. The version is then not taken over either, so the next
    // refresh() tries the same one again.
    if (!written || loaded->database.load(path) != kSuccess)
        return;
    // Taken only for the swap. The previous database is still owned by held, which is destroyed
    // after the lock is released, so its file is never removed under the mutex.
    std::lock_guard lock(mutex_);
    loaded_ = std::move(loaded);
}

std::string PublishedNames::remoteName(std::uint32_t remoteId) const {
    const auto held = current();
    if (!held)
        return {};
    const RemoteInfo info = held->database.remoteInfo(remoteId, true, false);
    return info.found ? toUtf8(info.name) : std::string();
}

// The member pointer chooses which name is read, so brand and model share one lookup. The names
// are views, so they are converted while held still keeps the database alive.
std::string PublishedNames::modelText(std::uint32_t modelId, std::u16string_view ModelNames::*part) const {
    const auto held = current();
    if (!held)
        return {};
    const ModelNames names = held->database.modelNames(modelId);
    return names.found ? toUtf8(names.*part) : std::string();
}

std::string PublishedNames::brandName(std::uint32_t modelId) const {
    return modelText(modelId, &ModelNames::brandName);
}

std::string PublishedNames::modelName(std::uint32_t modelId) const {
    return modelText(modelId, &ModelNames::modelName);
}

}  // namespace quorvel::admin
