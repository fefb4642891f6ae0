/*
 * Lays out a database file in memory: header, directory, then the compressed streams, table by
 * table. encode() checks each table and appends its streams while collecting the directory
 * entries, then fills in the front of the file once the offsets and sizes are known. build() feeds
 * it the tables of a catalogue and write() puts the result on disk. The first error stops the work
 * and is passed up.
 */
#include "database/database_writer.h"

#include <zlib.h>

#include <cstring>

#include "core/atomic_file.h"
#include "database/byte_order.h"
#include "database/database_errors.h"
#include "database/database_format.h"

namespace quorvel {

namespace {

// Appends the zlib stream of `bytes` to `file` and returns its size in `size`.
ErrorCode appendStream(std::vector<std::uint8_t>& file, std::span<const std::uint8_t> bytes, int level,
                       std::uint32_t& size) {
    const std::size_t start = file.size();
    // compressBound() gives the worst case, so the stream fits; compress2() then lowers packed to
    // the real size and the surplus is cut off.
    uLongf packed = compressBound(static_cast<uLong>(bytes.size()));
    file.resize(start + packed);
    if (compress2(file.data() + start, &packed, bytes.data(), static_cast<uLong>(bytes.size()), level) !=
        Z_OK) {
        return kCatalogueCompressFailed;
    }
    file.resize(start + packed);
    if (packed > UINT32_MAX)
        return kCatalogueTooLarge;
    size = static_cast<std::uint32_t>(packed);
    return kSuccess;
}

// Gives index words a fixed byte order, so the file does not depend on the machine that writes it.
std::vector<std::uint8_t> littleEndianWords(std::span<const std::uint32_t> words) {
    std::vector<std::uint8_t> bytes(words.size() * 4);
    for (std::size_t i = 0; i < words.size(); ++i)
        writeLe32(&bytes[4 * i], words[i]);
    return bytes;
}

std::string slotText(std::size_t slot) {
    return "table " + std::to_string(slot);
}

}  // namespace

// After an error, file may hold a partial image with zeros where the header and directory belong;
// use it only on kSuccess.
ErrorCode DatabaseWriter::encode(std::span<const TableImage> tables, std::uint32_t key,
                                 std::vector<std::uint8_t>& file, std::string& detail) const {
    if (tables.size() > kMaxTables) {
        detail = "more than 32 tables";
        return kCatalogueTooLarge;
    }
    const std::size_t directorySize = tables.size() * kDirectoryEntrySize;
    // Reserved before any stream because offsets count from the start of the file: with two
    // tables, the first stream starts at kHeaderSize + 2 x kDirectoryEntrySize.
    file.assign(kHeaderSize + directorySize, 0);

    std::vector<DirectoryEntry> entries(tables.size());
    for (std::size_t slot = 0; slot < tables.size(); ++slot) {
        const TableImage& table = tables[slot];
        DirectoryEntry& entry = entries[slot];
        entry.count = table.count;
        entry.recordSize = table.recordSize;
        entry.indexArrayCount = static_cast<std::uint32_t>(table.indexArrays.size());
        entry.tableDate = table.date;
        const bool blob = table.recordSize == 0;
        // The number of arrays is bounded before anything is appended, as j indexes
        // entry.indexStreamSizes further down.
        if (table.indexArrays.size() > kMaxIndexArrays || (blob && !table.indexArrays.empty())) {
            detail = slotText(slot) + ": more than 4 index arrays, or index arrays on a blob table";
            return kCatalogueBadField;
        }
        if (blob) {
            if (table.data.size() > UINT32_MAX) {
                detail = slotText(slot) + ": more than 4 GiB";
                return kCatalogueTooLarge;
            }
            // The product is taken in 64 bits: 70000 records of 70000 bytes make 4900000000, which
            // 32 bits would wrap to 605032704.
            entry.byteLength = static_cast<std::uint32_t>(table.data.size());
        } else if (table.data.size() != std::uint64_t{table.count} * table.recordSize) {
            detail = slotText(slot) + ": data is not count x record size bytes";
            return kCatalogueBadField;
        }
        // A table with a count of 0 gets no streams, only its directory entry. Past this point
        // count is at least 1, so an empty index array can only mean an absent one.
        if (table.count == 0)
            continue;

        if (file.size() > UINT32_MAX) {
            detail = slotText(slot) + ": the file grows beyond 4 GiB";
            return kCatalogueTooLarge;
        }
        // Only the start of a table is stored as an offset; its index streams follow the data back
        // to back and can be located by adding up the sizes before them.
        entry.dataOffset = static_cast<std::uint32_t>(file.size());
        if (const ErrorCode error = appendStream(file, table.data, level_, entry.dataStreamSize)) {
            detail = slotText(slot) + ": data cannot be compressed";
            return error;
        }
        for (std::size_t j = 0; j < table.indexArrays.size(); ++j) {
            const auto& order = table.indexArrays[j];
            if (order.empty())
                continue;
            if (order.size() != table.count) {
                detail =
                    slotText(slot) + ": index array " + std::to_string(j) + " does not have count entries";
                return kCatalogueBadField;
            }
            if (const ErrorCode error =
                    appendStream(file, littleEndianWords(order), level_, entry.indexStreamSizes[j])) {
                detail = slotText(slot) + ": an index array cannot be compressed";
                return error;
            }
        }
    }

    for (std::size_t slot = 0; slot < entries.size(); ++slot) {
        encodeDirectoryEntry(entries[slot],
                             std::span<std::uint8_t, kDirectoryEntrySize>(
                                 &file[kHeaderSize + slot * kDirectoryEntrySize], kDirectoryEntrySize));
    }
    FileHeader header;
    header.key = key;
    header.tableCount = static_cast<std::uint32_t>(tables.size());
    // The order matters: the directory checksum covers the entries encoded above, and the header
    // checksum is taken once the other fields are set.
    header.directoryChecksum = computeDirectoryChecksum({file.data() + kHeaderSize, directorySize});
    header.headerChecksum = computeHeaderChecksum(header);
    encodeHeader(header, std::span<std::uint8_t, kHeaderSize>(file.data(), kHeaderSize));
    return kSuccess;
}

ErrorCode DatabaseWriter::build(const Catalogue& catalogue, std::vector<std::uint8_t>& file,
                                std::string& detail) const {
    std::vector<TableImage> images;
    if (const ErrorCode error = tables(catalogue, images, detail))
        return error;
    // Any key serves; deriving it from the date keeps the output of one catalogue the same on every run.
    const std::uint32_t key = (catalogue.date ^ 0x6A09E667u) * 0x9E3779B1u;
    return encode(images, key, file, detail);
}

// The whole image exists in memory before the path is touched, so a failed build leaves the disk
// alone.
ErrorCode DatabaseWriter::write(const Catalogue& catalogue, const std::string& path,
                                std::string& detail) const {
    std::vector<std::uint8_t> file;
    if (const ErrorCode error = build(catalogue, file, detail))
        return error;
    if (const ErrorCode error = writeFileAtomically(path, file)) {
        detail = "cannot write " + path;
        return error;
    }
    return kSuccess;
}

}  // namespace quorvel
