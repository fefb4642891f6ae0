/*
 * Answers each output report with one input report, either from the programmer itself or by
 * passing the payload to the remote in front. Remote frames are numbered from construction on, and
 * that number decides whether a remote is present and which visit applies. Link faults are then
 * drawn from seeded sequences, so a run repeats for the same seed and frames. Version queries and
 * rejected reports use up neither frame numbers nor draws and are never late.
 */
#include "simulator/simulated_programmer.h"

#include <algorithm>

namespace quorvel {

namespace {

constexpr std::size_t kLongestReply = SimulatedProgrammer::kInputReportLength - 3;

SimulatedProgrammer::InputReport makeReport(std::uint8_t type, std::span<const std::uint8_t> bytes) {
    SimulatedProgrammer::InputReport report{};
    const std::size_t length = std::min(bytes.size(), kLongestReply);
    report[1] = type;
    report[2] = static_cast<std::uint8_t>(length);
    std::copy_n(bytes.begin(), length, report.begin() + 3);
    return report;
}

}  // namespace

SimulatedProgrammer::SimulatedProgrammer(const ProgrammerIdentity& identity, const SimulatorFaults& faults,
                                         std::unique_ptr<SimulatedRemote> remote)
    : identity_(identity),
      faults_(faults),
      remote_(std::move(remote)),
      front_(remote_.get()),
      random_(faults.seed),
      lateRandom_(~faults.seed) {}

// Visits are matched against the running frame count, which is not reset here. The first remote
// goes in front at once, so remote() refers to it before any frame arrives.
void SimulatedProgrammer::setSequence(std::vector<RemoteVisit> visits) {
    visits_ = std::move(visits);
    if (!visits_.empty())
        front_ = visits_.front().remote.get();
}

SimulatedProgrammer::InputReport SimulatedProgrammer::handle(std::span<const std::uint8_t> report) {
    late_ = false;
    if (report.size() < 3)
        return makeReport(kTypeStatus, std::array{kStatusUnknownCommand});
    const std::uint8_t marker = report[1];
    if (marker == kVersionMarker)
        return versionReport();
    if (marker != kRemoteMarker)
        return makeReport(kTypeStatus, std::array{kStatusUnknownCommand});
    // The length byte is capped by what really arrived: a 35-byte report claiming 40 payload bytes
    // yields 32. The size check above keeps the subtraction from wrapping.
    const std::size_t length = std::min<std::size_t>(report[2], report.size() - 3);
    return remoteFrame(report.subspan(3, length));
}

SimulatedProgrammer::InputReport SimulatedProgrammer::versionReport() const {
    const std::array<std::uint8_t, 8> bytes{static_cast<std::uint8_t>(identity_.versionHigh >> 8),
                                            static_cast<std::uint8_t>(identity_.versionHigh),
                                            static_cast<std::uint8_t>(identity_.versionLow >> 8),
                                            static_cast<std::uint8_t>(identity_.versionLow),
                                            static_cast<std::uint8_t>(identity_.serial >> 24),
                                            static_cast<std::uint8_t>(identity_.serial >> 16),
                                            static_cast<std::uint8_t>(identity_.serial >> 8),
                                            static_cast<std::uint8_t>(identity_.serial)};
    return makeReport(kTypeVersion, bytes);
}

SimulatedProgrammer::InputReport SimulatedProgrammer::remoteFrame(std::span<const std::uint8_t> payload) {
    const std::uint64_t frame = remoteFrames_++;
    // What the programmer heard, or that it heard nothing, reaches the host late alike.
    late_ = lateRandom_.chance(faults_.lateRate);
    double dropRate = faults_.dropRate;
    double corruptRate = faults_.corruptRate;
    if (!remotePresent(frame) || !turnInFront(frame, dropRate, corruptRate))
        return makeReport(kTypeG1, {});
    // The remote handles the frame before any loss is decided, so a dropped reply still leaves its
    // effects on the remote.
    RemoteReply reply = front_->receive(payload);
    // Both draws are made for every reply, so that one fault's outcome never shifts the other's sequence.
    const bool dropped = random_.chance(dropRate);
    const bool corrupted = random_.chance(corruptRate);
    const std::uint64_t where = random_.next();
    if (!reply || reply->empty() || dropped)
        return makeReport(kTypeG1, {});
    if (corrupted) {
        // Only a byte that fits in the report is hit, and the XOR value is 1 to 255, never 0, so a
        // corrupted reply always differs visibly.
        const std::size_t at = where % std::min(reply->size(), kLongestReply);
        (*reply)[at] ^= static_cast<std::uint8_t>(1 + (where >> 32) % 255);
    }
    return makeReport(front_->family() == RemoteFamily::g1 ? kTypeG1 : kTypeG2, *reply);
}

bool SimulatedProgrammer::turnInFront(std::uint64_t frame, double& dropRate, double& corruptRate) {
    if (visits_.empty())
        return true;
    // Ranges exclude their end: with visits 0 to 10 and 10 to 20, frame 10 belongs to the second.
    // Where ranges overlap the earlier entry wins, and in a gap front_ keeps the last remote.
    for (RemoteVisit& visit : visits_) {
        if (frame >= visit.from && frame < visit.until) {
            front_ = visit.remote.get();
            dropRate = visit.dropRate;
            corruptRate = visit.corruptRate;
            return true;
        }
    }
    return false;
}

bool SimulatedProgrammer::remotePresent(std::uint64_t frame) const {
    // With absentFor 5 and absentFrom 20, frames 5 to 19 reach the remote. A negative absentFrom
    // means it never leaves.
    if (frame < faults_.absentFor)
        return false;
    return faults_.absentFrom < 0 || frame < static_cast<std::uint64_t>(faults_.absentFrom);
}

}  // namespace quorvel
