#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/error_code.h"
#include "database/catalogue.h"

namespace quorvel {

// One table as the writer stores it.
struct TableImage {
    std::uint32_t recordSize = 0;    // 0: a blob table
    std::uint32_t count = 0;         // records, or the blobs of a blob table
    std::vector<std::uint8_t> data;  // count x record size bytes, or the bytes of the blobs
    // Record numbers in some order, count each; an empty array is stored as absent (a stream of size 0).
    std::vector<std::vector<std::uint32_t>> indexArrays;
    std::uint32_t date = 0;
};

// Makes "db.dat" files: the scrambled and checksummed header, the directory and one zlib stream per table
// and per index array, from raw tables or from a Catalogue. Errors come with a detail text naming the
// entry at fault.
class DatabaseWriter {
  public:
    // Fast: the model table compresses three times faster than at level 6, for about 5% more bytes.
    static constexpr int kDefaultCompressionLevel = 1;

    explicit DatabaseWriter(int compressionLevel = kDefaultCompressionLevel) : level_(compressionLevel) {}

    // The file image of `tables`, slot i being tables[i] (at most 32 entries).
    ErrorCode encode(std::span<const TableImage> tables, std::uint32_t key, std::vector<std::uint8_t>& file,
                     std::string& detail) const;
    // The tables of a catalogue: brands, models, device types, codes, remotes, messages, the string heap,
    // the two module stores and the picture heap, with the index arrays the queries rely on.
    ErrorCode tables(const Catalogue& catalogue, std::vector<TableImage>& tables, std::string& detail) const;
    // tables() and encode(), with a scramble key derived from the catalogue's date so that the same
    // catalogue always gives the same file.
    ErrorCode build(const Catalogue& catalogue, std::vector<std::uint8_t>& file, std::string& detail) const;
    // build(), then replaces the file at `path` atomically (an existing database survives any failure).
    ErrorCode write(const Catalogue& catalogue, const std::string& path, std::string& detail) const;

  private:
    int level_;
};

}  // namespace quorvel
