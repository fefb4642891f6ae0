#include <algorithm>
#include <array>

#include "programmer/programmer_errors.h"
#include "programmer/run/code_fields.h"
#include "programmer/run/run_engine.h"

namespace quorvel {

using namespace run_state;

namespace {

constexpr std::uint32_t kG1CodeReads = 5;
constexpr std::uint32_t kEmptyMarkBits = 6;

}  // namespace

// G1: the identity values, then five reads of two code fields each.

void RunEngine::stepG1ReadInfo() {
    std::uint16_t id0 = 0;
    std::uint16_t id1 = 0;
    std::uint32_t remoteId = 0;
    std::uint32_t id3 = 0;
    const ErrorCode e = context_.device.g1ReadInfo(id0, id1, remoteId, id3);
    if (e == kSuccess) {
        run_.id0 = id0;
        run_.id1 = id1;
        run_.remoteId = remoteId;
        run_.id3 = id3;
        identityRead(remoteId);
        run_.readIndex = 0;
        run_.codeIndex = 0;
        host_.setProgressPosition(0);
    }
    g1Conclude(e, kG1ReadCodes);
}

void RunEngine::stepG1ReadCodes() {
    std::array<std::uint8_t, 8> fields{};
    const ErrorCode e = context_.device.g1ReadCodes(static_cast<std::uint8_t>(run_.readIndex), fields);
    int next = kG1ReadCodes;
    if (e == kSuccess) {
        const std::uint32_t first = g1CodeField(std::span(fields).first<4>());
        const std::uint32_t second = g1CodeField(std::span(fields).last<4>());
        // The first field of read 0 is not a device key's code.
        if (run_.readIndex == 0) {
            run_.codes[0] = second;
            run_.codeIndex = 1;
        } else {
            run_.codes[run_.codeIndex++] = first;
            if (run_.codeIndex < kRunDeviceKeys) {
                run_.codes[run_.codeIndex++] = second;
            }
        }
        ++run_.readIndex;
        host_.setProgressPosition(run_.readIndex);
        if (run_.readIndex >= kG1CodeReads) {
            next = kG1Identified;
        }
    }
    g1Conclude(e, next);
}

void RunEngine::stepG1Identified() {
    context_.device.g1End();
    reportIdentified();
}

// G2: the identity values with the region starts, the first four bytes of each used region, then the
// status word's marks of empty device keys. G2 replies carry no checksum, and a changed byte would be
// reported as the remote's identity or code (and then programmed back as the user's choice): each value is
// read twice and taken only when both readings agree; otherwise 0x10200, as for a garbled reply.

namespace {

template <typename Read, typename Value>
ErrorCode readTwice(Read read, Value& value) {
    Value again{};
    ErrorCode e = read(value);
    if (e == kSuccess)
        e = read(again);
    return e == kSuccess && !(again == value) ? kIrUnexpectedReply : e;
}

struct G2Identity {
    std::uint8_t id0 = 0;
    std::uint8_t id1 = 0;
    std::uint32_t remoteId = 0;
    std::array<std::uint32_t, kRunDeviceKeys> starts{};
    friend bool operator==(const G2Identity&, const G2Identity&) = default;
};

}  // namespace

void RunEngine::stepG2IdentifyIdentity() {
    run_.starts.fill(0);
    run_.ends.fill(0);
    G2Identity identity;
    const ErrorCode e = readTwice(
        [&](G2Identity& read) {
            return context_.device.g2ReadIdentity(read.id0, read.id1, read.remoteId, &read.starts, nullptr,
                                                  nullptr);
        },
        identity);
    const auto [id0, id1, remoteId, starts] = identity;
    if (e == kSuccess)
        run_.starts = starts;
    run_.id3 = kEmptyCode;
    int next = kG2Identity;
    if (e == kSuccess) {
        run_.id0 = id0;
        run_.id1 = id1;
        run_.remoteId = remoteId;
        identityRead(remoteId);
        progressStep();
        run_.codeIndex = 0;
        const auto keyCount = static_cast<std::int32_t>(context_.image.remoteKeyCount(remoteId));
        // A model claiming more keys than the remote has regions reads only the regions there are.
        run_.keyCount = static_cast<std::uint32_t>(std::clamp<std::int32_t>(keyCount, 0, kRunDeviceKeys));
        if (run_.keyCount > 0) {
            setProgressRange(1);
            next = kG2ReadCodes;
        }
    }
    g2Conclude(e, next);
}

void RunEngine::stepG2ReadCodes() {
    std::array<std::uint8_t, 4> field{};
    const ErrorCode e = readTwice(
        [&](std::array<std::uint8_t, 4>& read) {
            return context_.device.g2ReadMemory(run_.starts[run_.codeIndex], read.size(), read);
        },
        field);
    int next = kG2ReadCodes;
    if (e == kSuccess) {
        run_.codes[run_.codeIndex++] = g2CodeField(field);
        if (run_.codeIndex >= run_.keyCount) {
            progressStep();
            next = kG2ReadEmpty;
        } else if (run_.keyCount == 2 && run_.remoteId == kSplitRegionRemote) {
            run_.codeIndex = 3;
        }
    }
    g2Conclude(e, next);
}

void RunEngine::stepG2ReadEmpty() {
    std::uint16_t word = 0;
    const ErrorCode e =
        readTwice([&](std::uint16_t& read) { return context_.device.g2ReadStatus(read); }, word);
    if (e == kSuccess) {
        for (std::uint32_t i = 0; i < kEmptyMarkBits; ++i) {
            if (word & (1u << i)) {
                run_.codes[i] = kEmptyCode;
            }
        }
        run_.codes[6] = kEmptyCode;
        run_.codes[7] = kEmptyCode;
        if (run_.keyCount == 2 && run_.remoteId == kSplitRegionRemote) {
            run_.codes[1] = run_.codes[3];
            run_.codes[3] = kEmptyCode;
        }
    }
    g2Conclude(e, kG2End);
}

void RunEngine::stepG2IdentifyEnd() {
    context_.device.g2EndLink();
    reportIdentified();
}

}  // namespace quorvel
