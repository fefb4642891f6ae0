#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "database/code_database.h"

namespace quorvel {

namespace {

// Deflate cannot expand one compressed byte into more than 1032 bytes; a directory that asks a stream for
// more is wrong, and the table is refused before memory is taken for it.
constexpr std::uint64_t kMaxInflateRatio = 1032;
constexpr std::uint64_t kInflateRatioSlack = 1024;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Only a regular file is a database: a directory would read as a file cut short, and a pipe or a device
// could block the load or never end. Opened without blocking, so that a pipe without a writer is refused
// rather than waited on.
std::FILE* openRegularFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status {};
    std::FILE* file = nullptr;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        file = ::fdopen(fd, "rb");
    if (!file)
        ::close(fd);
    return file;
}

bool readExactly(std::FILE* file, std::uint8_t* target, std::size_t size) {
    return std::fread(target, 1, size, file) == size;
}

bool seekTo(std::FILE* file, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(LONG_MAX))
        return false;
    return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
}

std::uint64_t fileSize(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0)
        return 0;
    const long end = std::ftell(file);
    return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

struct InflateStream {
    z_stream z{};
    bool open = false;
    ~InflateStream() {
        if (open)
            inflateEnd(&z);
    }
};

// Inflates one zlib stream of `compressed` bytes at the file's current position into exactly `expected`
// bytes at `target`, reading through the staging buffer. The stream must end exactly there: a stream that
// stops short would leave part of the table undefined, and one that runs on is never checked by its
// Adler-32 trailer.
ErrorCode inflateStream(std::FILE* file, std::uint32_t compressed, std::uint8_t* target,
                        std::uint32_t expected, std::uint8_t* staging) {
    if (compressed == 0)
        return expected == 0 ? kSuccess : kDatabaseStreamCorrupt;
    InflateStream stream;
    if (inflateInit(&stream.z) != Z_OK)
        return kDatabaseDirectoryCorrupt;
    stream.open = true;
    // zlib wants a non-null output pointer even when nothing is to be produced.
    std::uint8_t none = 0;
    stream.z.next_out = expected > 0 ? target : &none;
    stream.z.avail_out = expected;

    std::uint32_t remaining = compressed;
    int result = Z_OK;
    while (remaining > 0 && result != Z_STREAM_END) {
        const std::uint32_t piece = std::min<std::uint32_t>(remaining, kStagingPiece);
        if (!readExactly(file, staging, piece))
            return kDatabaseTruncated;
        remaining -= piece;
        stream.z.next_in = staging;
        stream.z.avail_in = piece;
        while (stream.z.avail_in > 0) {
            // With the output full this still consumes the end of the stream; output beyond `expected`
            // makes no progress and comes back as Z_BUF_ERROR.
            result = inflate(&stream.z, Z_NO_FLUSH);
            if (result == Z_STREAM_END)
                break;
            if (result != Z_OK)
                return kDatabaseStreamCorrupt;
        }
    }
    return result == Z_STREAM_END && stream.z.avail_out == 0 ? kSuccess : kDatabaseStreamCorrupt;
}

template <typename T>
void toHostOrder(T* values, std::uint64_t count) {
    if constexpr (std::endian::native == std::endian::big) {
        auto* bytes = reinterpret_cast<std::uint8_t*>(values);
        for (std::uint64_t i = 0; i < count; ++i)
            std::reverse(bytes + i * sizeof(T), bytes + (i + 1) * sizeof(T));
    }
}

}  // namespace

class CodeDatabase::Loader {
  public:
    Loader(CodeDatabase& db, std::FILE* file, std::uint8_t* staging)
        : db_(db), file_(file), staging_(staging), fileSize_(fileSize(file)) {}

    ErrorCode run() {
        std::array<std::uint8_t, kHeaderSize> headerBytes{};
        if (!seekTo(file_, 0) || !readExactly(file_, headerBytes.data(), kHeaderSize))
            return kDatabaseTruncated;
        const FileHeader header = decodeHeader(headerBytes);
        if (header.magic != kDatabaseMagic)
            return kDatabaseBadHeader;
        if (computeHeaderChecksum(header) != header.headerChecksum)
            return kDatabaseBadHeader;
        if (header.formatVersion != kDatabaseFormatVersion)
            return kDatabaseWrongVersion;
        if (header.tableCount > kMaxTables)
            return kDatabaseTooManyTables;

        std::array<std::uint8_t, kMaxTables * kDirectoryEntrySize> directory{};
        const std::size_t directorySize = std::size_t{header.tableCount} * kDirectoryEntrySize;
        if (!readExactly(file_, directory.data(), directorySize))
            return kDatabaseTruncated;
        const std::uint32_t checksum = computeDirectoryChecksum({directory.data(), directorySize});
        std::array<DirectoryEntry, kMaxTables> entries{};
        for (std::uint32_t i = 0; i < header.tableCount; ++i) {
            entries[i] = decodeDirectoryEntry(std::span<const std::uint8_t, kDirectoryEntrySize>(
                &directory[i * kDirectoryEntrySize], kDirectoryEntrySize));
        }
        if (checksum != header.directoryChecksum)
            return kDatabaseDirectoryCorrupt;

        db_.header_ = header;
        for (std::uint32_t i = 0; i < header.tableCount; ++i) {
            if (const ErrorCode error = loadTable(i, entries[i]))
                return error;
        }
        return kSuccess;
    }

  private:
    static bool shapeAcceptable(std::uint32_t slot, const DirectoryEntry& entry) {
        if (entry.indexArrayCount > kMaxIndexArrays)
            return false;
        if (entry.isBlobTable() && entry.indexArrayCount != 0)
            return false;
        const SlotShape* shape = slotShape(slot);
        if (!shape || entry.count == 0)
            return true;
        return entry.recordSize == shape->recordSize && entry.indexArrayCount >= shape->indexArraysRead;
    }

    ErrorCode loadTable(std::uint32_t slot, const DirectoryEntry& entry) {
        if (!shapeAcceptable(slot, entry))
            return kDatabaseBadTableShape;
        DatabaseTable& table = db_.tables_[slot];
        table.reset(entry);
        if (entry.count == 0)
            return kSuccess;
        if (entry.dataOffset == 0)
            return kDatabaseNoMemory;

        // One stream inflates into at most 4 GiB - 1 bytes (zlib counts output in 32 bits).
        const std::uint64_t dataSize = table.contentSize();
        const std::uint64_t indexSize = std::uint64_t{entry.count} * sizeof(std::uint32_t);
        if (dataSize > UINT32_MAX || indexSize > UINT32_MAX)
            return kDatabaseNoMemory;
        std::uint64_t end = std::uint64_t{entry.dataOffset} + entry.dataStreamSize;
        if (!possible(entry.dataStreamSize, dataSize))
            return kDatabaseStreamCorrupt;
        for (std::uint32_t j = 0; j < entry.indexArrayCount; ++j) {
            end += entry.indexStreamSizes[j];
            if (entry.indexStreamSizes[j] != 0 && !possible(entry.indexStreamSizes[j], indexSize)) {
                return kDatabaseStreamCorrupt;
            }
        }
        if (end > fileSize_)
            return kDatabaseTruncated;

        // The growth policy sizes the storage from empty, so it fits the directory's count exactly.
        if (entry.isBlobTable()) {
            table.entry.byteLength = 0;
            if (const ErrorCode error = table.reserveBytes(entry.byteLength))
                return error;
        } else {
            table.entry.count = 0;
            if (const ErrorCode error = table.reserveRecords(entry.count))
                return error;
        }
        table.entry = entry;
        if (slot == slot::kBrands) {
            db_.brandMatchFlags_.reset(new (std::nothrow) std::uint8_t[table.capacity()]());
            if (!db_.brandMatchFlags_)
                return kDatabaseNoMemory;
        }

        if (!seekTo(file_, entry.dataOffset))
            return kDatabaseTruncated;
        if (const ErrorCode error = inflateStream(file_, entry.dataStreamSize, table.data(),
                                                  static_cast<std::uint32_t>(dataSize), staging_)) {
            return error;
        }
        if (slot == slot::kStrings)
            toHostOrder(reinterpret_cast<char16_t*>(table.data()), entry.count);

        // Each stream starts where the one before it ends, whatever bytes its zlib stream left unused.
        std::uint64_t position = std::uint64_t{entry.dataOffset} + entry.dataStreamSize;
        const SlotShape* shape = slotShape(slot);
        for (std::uint32_t j = 0; j < entry.indexArrayCount; ++j) {
            const std::uint64_t start = position;
            position += entry.indexStreamSizes[j];
            const bool read = shape && j < shape->indexArraysRead;
            if (entry.indexStreamSizes[j] == 0 && !read) {
                table.dropIndexArray(j);  // stored as absent; nothing reads it
                continue;
            }
            if (!seekTo(file_, start))
                return kDatabaseTruncated;
            auto* target = reinterpret_cast<std::uint8_t*>(table.indexArray(j));
            if (const ErrorCode error = inflateStream(file_, entry.indexStreamSizes[j], target,
                                                      static_cast<std::uint32_t>(indexSize), staging_)) {
                return error;
            }
            toHostOrder(table.indexArray(j), entry.count);
        }
        return kSuccess;
    }

    static bool possible(std::uint32_t compressed, std::uint64_t expected) {
        return expected <= std::uint64_t{compressed} * kMaxInflateRatio + kInflateRatioSlack;
    }

    CodeDatabase& db_;
    std::FILE* file_;
    std::uint8_t* staging_;
    std::uint64_t fileSize_;
};

ErrorCode CodeDatabase::load(const std::string& path, ExchangeBuffer& scratch) {
    reset();
    path_ = path;
    if (path.empty())
        return kDatabaseOpenFailed;
    File file(openRegularFile(path));
    if (!file)
        return kDatabaseOpenFailed;
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    ErrorCode result = Loader(*this, file.get(), scratch.data()).run();
    if (result == kSuccess)
        result = buildLookups();
    if (result != kSuccess)
        reset();
    return result;
}

}  // namespace quorvel
