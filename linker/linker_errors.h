#pragma once

#include "core/error_code.h"

namespace quorvel {

// Detail codes of the image builder, all in the category "Linker error (%x).".
inline constexpr ErrorCode kLinkerSymbolWithoutSection = 0xB0001;
inline constexpr ErrorCode kLinkerBadLayoutModule = 0xB0002;
inline constexpr ErrorCode kLinkerBadObjectModule = 0xB0003;
inline constexpr ErrorCode kLinkerTooManySections = 0xB0004;
inline constexpr ErrorCode kLinkerCodeTotalExceeded = 0xB0005;
inline constexpr ErrorCode kLinkerNoSection = 0xB0006;
inline constexpr ErrorCode kLinkerDuplicatePublic = 0xB0007;
inline constexpr ErrorCode kLinkerTableFull = 0xB0008;
inline constexpr ErrorCode kLinkerFirstSectionNotAbsolute = 0xB0009;
inline constexpr ErrorCode kLinkerLateAbsoluteSection = 0xB000A;
inline constexpr ErrorCode kLinkerMissingFirstRelocation = 0xB000B;
inline constexpr ErrorCode kLinkerMissingTargetSection = 0xB000C;
inline constexpr ErrorCode kLinkerByteOverflow = 0xB000D;
inline constexpr ErrorCode kLinkerNoTargetKind = 0xB000E;
// The patched bytes of a relocation reach address 0x8000 or beyond.
inline constexpr ErrorCode kLinkerRelocationOutsideImage = 0xB0010;
inline constexpr ErrorCode kLinkerLayoutTooManyKeys = 0xB0011;
inline constexpr ErrorCode kLinkerBadRelocationType = 0xB0012;
// Code, or the finished image with its checksum word, would pass the last address 0x7FFF.
inline constexpr ErrorCode kLinkerSectionOutsideImage = 0xB0013;
// A SYM relocation of an object module names an index at or beyond the module's symbol count.
inline constexpr ErrorCode kLinkerRelocationSymbolIndex = 0xB0014;
// An object module is shorter than its symbol, section and relocation records say.
inline constexpr ErrorCode kLinkerTruncatedObjectModule = 0xB0015;
// An object module declares more than one section.
inline constexpr ErrorCode kLinkerMultipleSections = 0xB0016;
// A layout module is shorter than its four planes.
inline constexpr ErrorCode kLinkerTruncatedLayoutModule = 0xB0017;
// A shared-layout build in which no device key has a layout module.
inline constexpr ErrorCode kLinkerNoSharedLayout = 0xB0018;
// A layout merged into a shared layout has fewer keys than the merge takes from it.
inline constexpr ErrorCode kLinkerSharedLayoutTooShort = 0xB0019;

inline constexpr ErrorCode kLinkerAddressLimitExceeded = 0xB0081;
inline constexpr ErrorCode kLinkerTransmitTableFull = 0xB0082;
inline constexpr ErrorCode kLinkerTransmitSymbolCount = 0xB0100;
inline constexpr ErrorCode kLinkerMissingCommonModule = 0xB0102;

inline constexpr ErrorCode kLinkerMissingCommonBlock = 0xB0200;
inline constexpr ErrorCode kLinkerBadCommonBlockTag = 0xB0201;
inline constexpr ErrorCode kLinkerBadCommonBlockLength = 0xB0202;
inline constexpr ErrorCode kLinkerCommonBlockOutsideImage = 0xB0203;
inline constexpr ErrorCode kLinkerMissingBaseBlock = 0xB0300;
inline constexpr ErrorCode kLinkerBadBaseBlockTag = 0xB0301;
inline constexpr ErrorCode kLinkerBadBaseBlockLength = 0xB0302;
inline constexpr ErrorCode kLinkerBaseBlockOutsideImage = 0xB0303;

// A direct code block (with its model id placeholders) would pass the last address 0x7FFF.
inline constexpr ErrorCode kLinkerCodeBlockOutsideImage = 0xB0401;

// 0xB2000 + 256 * key + byte: a plane-0 byte of a layout names a transmit module above 3.
inline constexpr ErrorCode kLinkerLayoutTransmitReference = 0xB2000;
constexpr ErrorCode layoutReferenceError(unsigned key, unsigned byte) {
    return kLinkerLayoutTransmitReference + 256u * key + byte;
}

}  // namespace quorvel
