#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/error_code.h"
#include "core/text_table.h"
#include "database/code_database.h"
#include "database/module_buffer.h"
#include "linker/layout_compression.h"
#include "linker/linker.h"
#include "linker/module_formats.h"

namespace quorvel {

inline constexpr std::size_t kDeviceKeys = 8;
inline constexpr std::size_t kTransmitSlots = 16;
inline constexpr std::uint32_t kNoModel = 0xFFFFFFFF;
inline constexpr std::uint32_t kUnset = 0xFFFFFFFF;
// The remote model whose second device key lives in region 3 of a direct image.
inline constexpr std::uint32_t kSplitRegionRemoteId = 0x33440124;

using ModelIds = std::array<std::uint32_t, kDeviceKeys>;

struct DeviceKeyRecord {
    std::uint32_t modelId = kUnset;
    std::uint32_t layoutModuleId = kUnset;
    std::array<std::uint32_t, 4> transmitModuleIds{kUnset, kUnset, kUnset, kUnset};
    std::array<std::uint32_t, 4> transmitSlots{kUnset, kUnset, kUnset, kUnset};
};

struct BlockLoad {
    std::uint32_t version = 0;
    std::array<std::uint32_t, 2> regionStarts{};
    std::array<std::uint32_t, 2> regionEnds{};
};

struct LinkedImage {
    std::uint32_t imageFirst = 0;
    std::uint32_t imageLast = 0;
};

struct DirectImage {
    std::uint32_t keyCount = 0;
    std::array<std::uint32_t, kDeviceKeys> regionEnds{};
    std::uint32_t emptyRegionMask = 0;
};

// The remote's 32 KiB memory image with the link tables and the build state of one programming run.
// Builds read modules from the code database into fixed buffers and allocate nothing; a build that
// finds unsupported device keys composes its message in the text table and returns kPreparedMessage.
class RemoteImage {
  public:
    RemoteImage(const CodeDatabase& database, TextTable& texts) : database_(database), texts_(texts) {}
    RemoteImage(const RemoteImage&) = delete;
    RemoteImage& operator=(const RemoteImage&) = delete;

    Linker& linker() { return linker_; }
    const Linker& linker() const { return linker_; }
    void setTraceSink(LinkTraceSink* sink) { linker_.setTraceSink(sink); }

    // Copies the remote model's base or common block into the image (which is not reset first).
    ErrorCode loadBlock(BlockKind kind, std::uint32_t remoteId, BlockLoad& load);
    // Links the user image of a G1 remote; the bytes to send are imageFirst to imageLast inclusive.
    ErrorCode buildLinkedImage(std::uint32_t remoteId, const ModelIds& modelIds, LinkedImage& result);
    // Copies the code blocks of a G2 remote into the regions; starts of keys without a model become 0.
    ErrorCode buildDirectImage(std::uint32_t remoteId, const ModelIds& modelIds,
                               std::array<std::uint32_t, kDeviceKeys>& regionStarts, DirectImage& result);

    // The key-layout steps of a linked build, on the state its preparation left.
    ErrorCode loadLayout(std::size_t key, bool add);
    ErrorCode addKeyLayouts();
    ErrorCode addSharedLayout();

    // The image bytes from `address` to the end of the image.
    std::span<const std::uint8_t> bytesAt(std::uint32_t address) const;
    std::uint16_t g1BlockSum(std::uint32_t from, std::uint32_t to) const;
    std::uint8_t complementSum(std::uint32_t from, std::uint32_t to) const;

    const DeviceKeyRecord& deviceKey(std::size_t i) const { return keys_[i]; }
    std::uint32_t keyModelId(std::size_t i) const { return keyModelIds_[i]; }
    std::uint32_t transmitModule(std::size_t slot) const { return transmitTable_[slot]; }
    std::uint32_t maskMemo() const { return maskMemo_; }
    std::uint32_t maskShift() const { return maskShift_; }
    const ModuleBuffer& keyBuffer(std::size_t i) const { return keyBuffers_[i]; }

  private:
    ErrorCode prepareLinkedBuild(std::uint32_t remoteId, const ModelIds& modelIds);
    ErrorCode linkUserImage(LinkedImage& result);
    ErrorCode addTransmitModules();
    ErrorCode finishImage(LinkedImage& result);
    ErrorCode unpackObjectModule(std::uint32_t moduleId);
    ErrorCode defineNumbered(const char* format, unsigned number, std::uint16_t attributes,
                             std::uint16_t section, std::uint16_t value);
    ErrorCode reportUnsupported(std::uint32_t unsupportedKeys);
    std::size_t keyCount() const;

    const CodeDatabase& database_;
    TextTable& texts_;
    Linker linker_;

    RemoteBuildParameters parameters_;
    ModelIds keyModelIds_{};
    std::array<DeviceKeyRecord, kDeviceKeys> keys_{};
    std::array<std::uint32_t, kTransmitSlots> transmitTable_{};
    std::uint32_t maskMemo_ = 0;
    std::uint32_t maskShift_ = 0;

    std::array<ModuleBuffer, kDeviceKeys> keyBuffers_;
    ModuleBuffer blockBuffer_;
    ModuleBuffer objectBuffer_;
    std::array<std::uint8_t, compressedLayoutCapacity(kLayoutPlanes*(kLayoutKeyLimit - 1))> compressed_;
};

}  // namespace quorvel
