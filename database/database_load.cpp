#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <vector>

#include "database/code_database.h"
#include "database/owned_array.h"
#include "database/page_advice.h"
#include "database/parallel_work.h"
#include "database/positioned_file.h"
#include "database/table_memory_ceiling.h"

namespace quorvel {

namespace {

// Deflate cannot expand one compressed byte into more than 1032 bytes; a directory that asks a stream for
// more is wrong, and the table is refused before memory is taken for it.
constexpr std::uint64_t kMaxInflateRatio = 1032;
constexpr std::uint64_t kInflateRatioSlack = 1024;
// Where the file cannot be mapped, each thread reads the compressed bytes of its stream in pieces of this
// size.
constexpr std::size_t kReadPiece = 128 * 1024;
// Tables smaller than this are loaded by one thread: starting another would cost more than it saves.
constexpr std::uint64_t kBytesPerThread = 512 * 1024;

// One zlib stream of a table: where its compressed bytes lie and the memory it inflates into.
struct Stream {
    std::uint64_t offset = 0;
    std::uint32_t compressed = 0;
    std::uint8_t* target = nullptr;
    std::uint32_t expected = 0;
    // Units put into host order once inflated: 2 for the string heap, 4 for an index array.
    std::size_t unitSize = 1;
    std::uint32_t slot = 0;
};

struct InflateStream {
    z_stream z{};
    bool open = false;
    ~InflateStream() {
        if (open)
            inflateEnd(&z);
    }
};

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// What one thread inflates streams with: over the mapped file a decompressor that takes a whole stream at
// once (the sizes are known, and it is several times faster than zlib's inflate), else zlib reading the
// file through a piece of memory.
struct Inflater {
    std::span<const std::uint8_t> mapped;
    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor;
    OwnedArray<std::uint8_t> piece;

    bool prepare(std::span<const std::uint8_t> file) {
        mapped = file;
        if (!mapped.empty()) {
            decompressor.reset(libdeflate_alloc_decompressor());
            return decompressor != nullptr;
        }
        return piece.allocate(kReadPiece);
    }
};

ErrorCode inflatePieces(const PositionedFile& file, const Stream& stream, std::uint8_t* piece) {
    InflateStream inflating;
    if (inflateInit(&inflating.z) != Z_OK)
        return kDatabaseDirectoryCorrupt;
    inflating.open = true;
    z_stream& z = inflating.z;
    // zlib wants a non-null output pointer even when nothing is to be produced.
    std::uint8_t none = 0;
    z.next_out = stream.expected > 0 ? stream.target : &none;
    z.avail_out = stream.expected;

    std::uint64_t offset = stream.offset;
    std::uint32_t remaining = stream.compressed;
    int result = Z_OK;
    while (remaining > 0 && result != Z_STREAM_END) {
        const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(remaining, kReadPiece));
        if (!file.readAt(offset, piece, size))
            return kDatabaseTruncated;
        offset += size;
        remaining -= size;
        z.next_in = piece;
        z.avail_in = size;
        while (z.avail_in > 0) {
            // With the output full this still consumes the end of the stream; output beyond the expected
            // bytes makes no progress and comes back as Z_BUF_ERROR.
            result = inflate(&z, Z_NO_FLUSH);
            if (result == Z_STREAM_END)
                break;
            if (result != Z_OK)
                return kDatabaseStreamCorrupt;
        }
    }
    return result == Z_STREAM_END && z.avail_out == 0 ? kSuccess : kDatabaseStreamCorrupt;
}

// Inflates one stream into exactly its expected bytes. The stream must end exactly there: a stream that
// stops short would leave part of the table undefined, and one that runs on is never checked by its Adler-32
// trailer. Bytes after the end of the zlib stream are left unused, by both ways alike.
ErrorCode inflateStream(const PositionedFile& file, const Stream& stream, Inflater& inflater) {
    if (stream.compressed == 0)
        return stream.expected == 0 ? kSuccess : kDatabaseStreamCorrupt;
    if (!inflater.decompressor)
        return inflatePieces(file, stream, inflater.piece.data());
    // The directory's streams lie within the file: the load checked that before it took memory.
    std::uint8_t none = 0;
    std::size_t used = 0;
    std::size_t produced = 0;
    const libdeflate_result result = libdeflate_zlib_decompress_ex(
        inflater.decompressor.get(), inflater.mapped.data() + stream.offset, stream.compressed,
        stream.expected > 0 ? stream.target : &none, stream.expected, &used, &produced);
    return result == LIBDEFLATE_SUCCESS && produced == stream.expected ? kSuccess : kDatabaseStreamCorrupt;
}

void toHostOrder(std::uint8_t* bytes, std::uint64_t size, std::size_t unitSize) {
    if constexpr (std::endian::native == std::endian::big) {
        for (std::uint64_t i = 0; i + unitSize <= size; i += unitSize)
            std::reverse(bytes + i, bytes + i + unitSize);
    } else {
        (void)bytes, (void)size, (void)unitSize;
    }
}

}  // namespace

// Checks the header and the directory, then every table in order, giving each its memory; the streams of
// the tables are then inflated at once, by as many threads as help, each straight into its table, and each
// lookup is built as soon as the tables it reads are in. A load reports what a load of one table after the
// other would: the error of the first stream (in file order) that fails, else that of the first table that
// cannot be had, else that of the first lookup without memory.
class CodeDatabase::Loader : public PartRunner {
  public:
    Loader(CodeDatabase& db, PositionedFile& file) : db_(db), file_(file) {}

    // Whether the run got as far as emptying the database for its tables.
    bool emptied() const { return emptied_; }

    ErrorCode run() {
        std::array<std::uint8_t, kHeaderSize> headerBytes{};
        if (!file_.readAt(0, headerBytes.data(), kHeaderSize))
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
        if (!file_.readAt(kHeaderSize, directory.data(), directorySize))
            return kDatabaseTruncated;
        const std::uint32_t checksum = computeDirectoryChecksum({directory.data(), directorySize});
        std::array<DirectoryEntry, kMaxTables> entries{};
        for (std::uint32_t i = 0; i < header.tableCount; ++i) {
            entries[i] = decodeDirectoryEntry(std::span<const std::uint8_t, kDirectoryEntrySize>(
                &directory[i * kDirectoryEntrySize], kDirectoryEntrySize));
        }
        if (checksum != header.directoryChecksum)
            return kDatabaseDirectoryCorrupt;
        if (!withinTableMemoryCeiling({entries.data(), header.tableCount}, file_.size()))
            return kDatabaseBadHeader;

        db_.resetFor({entries.data(), header.tableCount});
        emptied_ = true;
        db_.header_ = header;
        ErrorCode planned = kSuccess;
        for (std::uint32_t i = 0; i < header.tableCount && planned == kSuccess; ++i)
            planned = planTable(i, entries[i]);
        // Lookups are built only over a complete set of tables.
        if (planned == kSuccess) {
            for (const LookupStep& step : kLookupSteps)
                lookups_.push_back({&step, 0, kSuccess});
        }
        if (const ErrorCode inflated = inflateAndLookUp())
            return inflated;
        if (planned != kSuccess)
            return planned;
        for (const Lookup& lookup : lookups_) {
            if (lookup.error != kSuccess)
                return lookup.error;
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

    static bool possible(std::uint32_t compressed, std::uint64_t expected) {
        return expected <= std::uint64_t{compressed} * kMaxInflateRatio + kInflateRatioSlack;
    }

    // Checks one table, gives it its memory and lists its streams.
    ErrorCode planTable(std::uint32_t slot, const DirectoryEntry& entry) {
        if (!shapeAcceptable(slot, entry))
            return kDatabaseBadTableShape;
        DatabaseTable& table = db_.tables_[slot];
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
            if (entry.indexStreamSizes[j] != 0 && !possible(entry.indexStreamSizes[j], indexSize))
                return kDatabaseStreamCorrupt;
        }
        if (end > file_.size())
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

        streams_.push_back({entry.dataOffset, entry.dataStreamSize, table.data(),
                            static_cast<std::uint32_t>(dataSize),
                            slot == slot::kStrings ? sizeof(char16_t) : 1, slot});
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
            streams_.push_back({start, entry.indexStreamSizes[j],
                                reinterpret_cast<std::uint8_t*>(table.indexArray(j)),
                                static_cast<std::uint32_t>(indexSize), sizeof(std::uint32_t), slot});
        }
        return kSuccess;
    }

    struct Lookup {
        const LookupStep* step;
        std::size_t pending;  // tables it reads whose streams are not all in
        ErrorCode error;
    };

    // The parts of a lookup that asked for them (see run), while some are not yet taken.
    struct Phase {
        const std::function<void(std::size_t)>* job;
        std::size_t parts;
        std::size_t taken = 0;
        std::size_t done = 0;
    };

    std::size_t threads() const override { return threads_; }

    // A lookup's parts are taken before anything else, by the threads free and by the one that asks.
    void run(std::size_t jobs, const std::function<void(std::size_t)>& job) override {
        if (jobs == 0)
            return;
        Phase phase{&job, jobs};
        std::unique_lock lock(mutex_);
        phases_.push_back(&phase);
        changed_.notify_all();
        while (phase.taken < phase.parts)
            takePart(lock);
        changed_.wait(lock, [&] { return phase.done == phase.parts; });
    }

    // Runs the next part of the first phase that has some left; called with the lock held, and returns
    // with it held.
    void takePart(std::unique_lock<std::mutex>& lock) {
        Phase& phase = *phases_.front();
        const std::size_t part = phase.taken++;
        if (phase.taken == phase.parts)
            phases_.pop_front();
        lock.unlock();
        (*phase.job)(part);
        lock.lock();
        if (++phase.done == phase.parts)
            changed_.notify_all();
    }

    // What waits on a stream: inflating it, then the longest lookup that reads its table, which shares its
    // parts among the threads. Streams are taken most waiting first, so those the search needs come early
    // and the longest stream still starts at once.
    std::vector<std::size_t> streamOrder() const {
        std::array<std::uint64_t, kMaxTables> after{};
        const std::uint64_t models = db_.tables_[slot::kModels].entry.count;
        for (const Lookup& lookup : lookups_) {
            const std::uint64_t cost = models * lookup.step->bytesPerModel / threads_;
            for (const std::uint32_t slot : lookup.step->tables)
                after[slot] = std::max(after[slot], cost);
        }
        const auto waiting = [&](std::size_t s) { return streams_[s].expected + after[streams_[s].slot]; };
        std::vector<std::size_t> order(streams_.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return waiting(a) > waiting(b); });
        return order;
    }

    // Each thread takes a part of a lookup when one is asked for, else a lookup whose tables are in, else the
    // stream most waits on of those not yet taken, and waits when there is none of these while streams are
    // still inflated or lookups built. Returns the error of the first stream (in file order) that fails.
    ErrorCode inflateAndLookUp() {
        std::array<std::size_t, kMaxTables> streamsLeft{};
        for (const Stream& stream : streams_)
            ++streamsLeft[stream.slot];
        std::deque<std::size_t> ready;
        for (std::size_t l = 0; l < lookups_.size(); ++l) {
            for (const std::uint32_t slot : lookups_[l].step->tables)
                lookups_[l].pending += streamsLeft[slot] > 0 ? 1 : 0;
            if (lookups_[l].pending == 0)
                ready.push_back(l);
        }

        // A thread for each piece of the tables worth starting one for, unless told otherwise.
        const std::size_t jobs = streams_.size() + lookups_.size();
        if (jobs == 0)
            return kSuccess;
        std::uint64_t bytes = 0;
        for (const Stream& stream : streams_)
            bytes += stream.expected;
        const std::size_t threads =
            db_.loadThreads_ != 0 ? std::min(db_.loadThreads_, jobs)
                                  : std::min<std::uint64_t>(workerCount(jobs), 1 + bytes / kBytesPerThread);
        const std::span<const std::uint8_t> mapped = file_.map();
        std::vector<Inflater> inflaters(threads);
        while (threads_ < inflaters.size() && inflaters[threads_].prepare(mapped))
            ++threads_;
        if (threads_ == 0)
            return kDatabaseNoMemory;
        const std::vector<std::size_t> order = streamOrder();

        std::vector<ErrorCode> errors(streams_.size(), kSuccess);
        std::size_t taken = 0;
        std::size_t busy = 0;  // streams being inflated and lookups being built
        // Streams after the first that failed need not be inflated, their errors would not be reported;
        // nor are lookups built then.
        std::size_t firstFailed = streams_.size();
        // Through locals: GCC's undefined-behaviour checks take a member-pointer call on db_ inside the
        // lambda for an access through a null pointer.
        CodeDatabase& db = db_;
        PartRunner& runner = *this;
        runInParallel(threads_, threads_, [&](std::size_t, std::size_t worker) {
            std::unique_lock lock(mutex_);
            for (;;) {
                if (!phases_.empty()) {
                    takePart(lock);
                } else if (!ready.empty() && firstFailed == streams_.size()) {
                    Lookup& lookup = lookups_[ready.front()];
                    ready.pop_front();
                    ++busy;
                    lock.unlock();
                    lookup.error = (db.*lookup.step->build)(runner);
                    lock.lock();
                    --busy;
                    changed_.notify_all();
                } else if (taken < streams_.size()) {
                    const std::size_t s = order[taken++];
                    if (s > firstFailed)
                        continue;
                    ++busy;
                    lock.unlock();
                    populateForWriting(streams_[s].target, streams_[s].expected);
                    const ErrorCode error = inflateStream(file_, streams_[s], inflaters[worker]);
                    if (error == kSuccess)
                        toHostOrder(streams_[s].target, streams_[s].expected, streams_[s].unitSize);
                    lock.lock();
                    --busy;
                    errors[s] = error;
                    if (error != kSuccess) {
                        firstFailed = std::min(firstFailed, s);
                    } else if (--streamsLeft[streams_[s].slot] == 0) {
                        tableIn(streams_[s].slot, ready);
                    }
                    changed_.notify_all();
                } else if (busy > 0) {
                    changed_.wait(lock);
                } else {
                    return;
                }
            }
        });
        const auto failed =
            std::find_if(errors.begin(), errors.end(), [](ErrorCode e) { return e != kSuccess; });
        return failed == errors.end() ? kSuccess : *failed;
    }

    void tableIn(std::uint32_t slot, std::deque<std::size_t>& ready) {
        for (std::size_t l = 0; l < lookups_.size(); ++l) {
            const std::span<const std::uint32_t> tables = lookups_[l].step->tables;
            if (std::find(tables.begin(), tables.end(), slot) != tables.end() && --lookups_[l].pending == 0)
                ready.push_back(l);
        }
    }

    CodeDatabase& db_;
    PositionedFile& file_;
    std::vector<Stream> streams_;
    std::vector<Lookup> lookups_;
    bool emptied_ = false;
    std::size_t threads_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Phase*> phases_;
};

ErrorCode CodeDatabase::load(const std::string& path) {
    path_ = path;
    PositionedFile file;
    ErrorCode result = kDatabaseOpenFailed;
    // The previous contents stay until the directory is known, for the load to keep what memory it can.
    bool emptied = false;
    if (!path.empty() && file.open(path)) {
        Loader loader(*this, file);
        result = loader.run();
        emptied = loader.emptied();
    }
    // A load that stopped before then took no memory.
    if (!emptied)
        reset();
    loadPeak_ = heldBytes();
    if (result != kSuccess) {
        reset();
    } else {
        startTextIndex();
    }
    return result;
}

}  // namespace quorvel
