#pragma once

#include <cstdint>

#include "core/error_code.h"

namespace quorvel {

// Result of a lookup that found no such remote, model, code record or module. Lookups never fail; this
// value is what "nothing there" looks like where a result word is returned.
inline constexpr std::uint32_t kNotFound = 0xFFFFFFFFu;

// Loading "db.dat". After any of these the database is empty.
// The directory checksum does not match, or a zlib inflate stream cannot be initialised.
inline constexpr ErrorCode kDatabaseDirectoryCorrupt = kCategoryBadDataFile | 0x0001;
// No path was given, or the file cannot be opened.
inline constexpr ErrorCode kDatabaseOpenFailed = kCategoryBadDataFile | 0x0002;
// The header, the directory or a compressed stream cannot be read in full (the file is truncated).
inline constexpr ErrorCode kDatabaseTruncated = kCategoryBadDataFile | 0x0003;
// The header claims more than 32 tables.
inline constexpr ErrorCode kDatabaseTooManyTables = kCategoryBadDataFile | 0x0004;
// The header is valid but the format version is not the one this program reads.
inline constexpr ErrorCode kDatabaseWrongVersion = kCategoryBadDataFile | 0x0005;
// The magic is not "PMDF", or the header checksum does not match.
inline constexpr ErrorCode kDatabaseBadHeader = kCategoryBadDataFile | 0x0006;
// A directory entry describes a table this program cannot hold: more than 4 index arrays, a blob table with
// index arrays, or a table of a slot with a meaning whose record size or index arrays are not that slot's.
inline constexpr ErrorCode kDatabaseBadTableShape = kCategoryBadDataFile | 0x0007;
// A compressed stream does not inflate to exactly the bytes its table needs: zlib reports an error (corrupt
// data, failed Adler-32 check), or the stream ends early or runs on. Also a module store entry or a picture
// that does not unpack.
inline constexpr ErrorCode kDatabaseStreamCorrupt = kCategoryBadDataFile | 0x000B;

// Memory for a table cannot be obtained, or a non-empty table has data offset 0.
inline constexpr ErrorCode kDatabaseNoMemory = kCategoryNoMemory | 0x0000;
// zlib cannot get memory while unpacking a module or picture.
inline constexpr ErrorCode kModuleNoMemory = kCategoryNoMemory | 0x0004;

// Making a database (DatabaseWriter, the catalogue source). The detail text says which entry and why.
// The catalogue source is not valid JSON or cannot be read.
inline constexpr ErrorCode kCatalogueUnreadable = kCategoryDataSave | 0x0201;
// A field of the catalogue has the wrong type or a value out of range.
inline constexpr ErrorCode kCatalogueBadField = kCategoryDataSave | 0x0202;
// Two brands or two models share an id, or an order list names an id twice.
inline constexpr ErrorCode kCatalogueDuplicateId = kCategoryDataSave | 0x0203;
// An order list names an id that is not in its table.
inline constexpr ErrorCode kCatalogueUnknownId = kCategoryDataSave | 0x0204;
// Something does not fit the file format: more than 8 key labels, a module larger than a module buffer, a
// picture larger than the picture limit, a table larger than 4 GiB.
inline constexpr ErrorCode kCatalogueTooLarge = kCategoryDataSave | 0x0205;
// Compressing a table or entry failed.
inline constexpr ErrorCode kCatalogueCompressFailed = kCategoryDataSave | 0x0206;
// A module entry has no "hex" and no structured form that the module codec understands.
inline constexpr ErrorCode kCatalogueModuleUnconvertible = kCategoryDataSave | 0x0207;

}  // namespace quorvel
