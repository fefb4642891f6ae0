#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvel {

// Tags of the update exchange. At the top level the class of a record is tag & kTagClassMask; inside a
// group the low 8 bits of a value record's tag are ignored (tag & kValueTagMask).
inline constexpr std::uint32_t kTagClassMask = 0xFFFF0000u;
inline constexpr std::uint32_t kValueTagMask = 0xFFFFFF00u;
inline constexpr std::uint32_t kFileIdMask = 0x0000FFFFu;

inline constexpr std::uint32_t kGroupTag = 0x41340000u;
inline constexpr std::uint32_t kFileTag = 0x37AE0000u;
inline constexpr std::uint32_t kEndTag = 0x1D6B0000u;

inline constexpr std::uint32_t kClientIdentityTag = 0x3B914500u;
inline constexpr std::uint32_t kClientCodeTag = 0x12364300u;
inline constexpr std::uint32_t kProgramVersionTag = 0x4324BC00u;
inline constexpr std::uint32_t kFormatCodeTag = 0x281F1E00u;
inline constexpr std::uint32_t kDatabaseDateTag = 0x0F731200u;
inline constexpr std::uint32_t kInstallationIdTag = 0x7CDEB700u;
inline constexpr std::uint32_t kProgrammingCountTag = 0x2C457B00u;
inline constexpr std::uint32_t kLanguageTag = 0x20F46B00u;
inline constexpr std::uint32_t kDeleteLogTag = 0x1C432100u;
inline constexpr std::uint32_t kSaveSettingsTag = 0x63BCE400u;
inline constexpr std::uint32_t kGroupEndTag = 0x54BEF100u;

inline constexpr std::uint32_t kFormatCode = 0x4FE50000u;

inline constexpr std::uint16_t kInstallerFileId = 523;
inline constexpr std::uint16_t kDatabaseFileId = 969;
inline constexpr std::uint16_t kEventLogFileId = 259;

inline std::uint32_t readWord(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

inline void writeWord(std::uint8_t* bytes, std::uint32_t value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
    bytes[2] = static_cast<std::uint8_t>(value >> 16);
    bytes[3] = static_cast<std::uint8_t>(value >> 24);
}

// What a walk over a response finds, in stream order.
class TaggedRecordVisitor {
  public:
    // A value record inside a group, its tag already stripped of the ignored low 8 bits. The group end
    // record is not reported; it stops the group.
    virtual void onValue(std::uint32_t tag, std::uint32_t value) = 0;
    // A file record whose data lies wholly inside the stream.
    virtual void onFile(std::uint16_t fileId, std::span<const std::uint8_t> data) = 0;

  protected:
    ~TaggedRecordVisitor() = default;
};

// A received response: tagged 32-bit little-endian records with no header. The walk never fails: unknown
// records are skipped, and a record that runs past the end ends the walk with what came before it kept.
class TaggedRecordStream {
  public:
    explicit TaggedRecordStream(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // False when the walk ended on a record that runs past the end of the stream, or on a piece of one:
    // the stream was cut short. An end record, or the end of the stream between records, is a whole one.
    bool walk(TaggedRecordVisitor& visitor) const;

  private:
    std::span<const std::uint8_t> bytes_;
};

}  // namespace quorvel
