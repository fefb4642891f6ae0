#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/admin/dates.h"

namespace quorvel::admin {

// What the dashboard asks of the stored exchanges and usage logs. Every question returns none when the store
// did not answer. Days are UTC days (see dates.h); a remote's family is "G1" or "G2" (a G2 remote reports
// 0xFFFFFFFF as its fourth identity value).

struct DayCount {
    std::int64_t day = 0;
    std::int64_t count = 0;
};

struct RunCounts {
    std::int64_t succeeded = 0;
    std::int64_t failed = 0;
    std::int64_t runs() const { return succeeded + failed; }
};

// Programming runs of one day and one remote family.
struct DayFamilyRuns {
    std::int64_t day = 0;
    std::string family;
    RunCounts runs;
};

// Installations by the version they reported last (program version word, or database date).
struct VersionShare {
    std::uint32_t version = 0;
    std::int64_t installations = 0;
};

struct RemoteCount {
    std::uint32_t remoteId = 0;
    std::string family;
    std::int64_t count = 0;
};

struct KeyModelCount {
    int key = 0;  // 0..7
    std::uint32_t modelId = 0;
    std::int64_t count = 0;
};

struct ModelRuns {
    std::uint32_t modelId = 0;
    RunCounts runs;
};

struct ErrorCount {
    std::uint32_t code = 0;
    std::int64_t count = 0;
};

struct DayErrorCount {
    std::int64_t day = 0;
    std::uint32_t code = 0;
    std::int64_t count = 0;
};

// Programming runs by the programmer that the same program run had logged last before them.
struct FirmwareRuns {
    std::uint32_t versionHigh = 0;
    std::uint32_t versionLow = 0;
    RunCounts runs;
};

struct InstallationRow {
    std::uint32_t id = 0;
    std::int64_t firstSeen = 0;
    std::int64_t lastSeen = 0;
    std::int64_t exchanges = 0;
    std::uint32_t programVersion = 0;
    std::uint32_t databaseDate = 0;
    std::uint32_t programmingCount = 0;  // the Prog the installation sent last
    std::uint32_t language = 0;
};

// One stored record of an installation's usage log, as uploaded.
struct TimelineRecord {
    std::int64_t time = 0;
    std::uint32_t tag = 0;
    std::vector<std::uint32_t> words;  // after the time; for the 60-byte kinds the first five, then the codes
    bool cutOff = false;
};

struct InstallationExchange {
    std::int64_t time = 0;
    std::uint32_t programVersion = 0;
    std::uint32_t databaseDate = 0;
    std::uint32_t programmingCount = 0;
};

class DashboardData {
  public:
    virtual ~DashboardData() = default;

    virtual std::optional<std::int64_t> installationsSeenSince(std::int64_t since) = 0;
    virtual std::optional<std::vector<DayCount>> exchangesPerDay(const DateRange& range) = 0;
    // By day and family in one pass over the runs: the overview sums it both ways.
    virtual std::optional<std::vector<DayFamilyRuns>> programmingRuns(const DateRange& range) = 0;
    // Among the installations seen in the range.
    virtual std::optional<std::vector<VersionShare>> programVersions(const DateRange& range) = 0;
    virtual std::optional<std::vector<VersionShare>> databaseVersions(const DateRange& range) = 0;

    virtual std::optional<std::vector<RemoteCount>> remotesIdentified(const DateRange& range, int top) = 0;
    virtual std::optional<std::vector<RemoteCount>> remotesProgrammed(const DateRange& range, int top) = 0;
    // The models of successful runs, by device key; `top` per key.
    virtual std::optional<std::vector<KeyModelCount>> modelsByKey(const DateRange& range, int top) = 0;
    // The models that failed runs held, most failures first.
    virtual std::optional<std::vector<ModelRuns>> failingModels(const DateRange& range, int top) = 0;

    // Brings the sums kept of the range's whole past days up to date for the questions that read them
    // (modelsByKey, failingModels, firmwareRuns): a page calls it once, before them. They answer the same
    // without it, counting the days that have no sums from their runs.
    virtual void keepDaySums(const DateRange& range) = 0;

    virtual std::optional<std::vector<ErrorCount>> errorCodes(const DateRange& range) = 0;
    virtual std::optional<std::vector<DayErrorCount>> errorsPerDay(const DateRange& range) = 0;
    virtual std::optional<std::vector<FirmwareRuns>> firmwareRuns(const DateRange& range) = 0;

    // The installations seen in the range, the latest first.
    virtual std::optional<std::vector<InstallationRow>> installations(const DateRange& range, int limit) = 0;
    virtual std::optional<std::optional<InstallationRow>> installation(std::uint32_t id) = 0;
    virtual std::optional<std::vector<TimelineRecord>> timeline(std::uint32_t id, const DateRange& range,
                                                                int limit) = 0;
    virtual std::optional<std::vector<InstallationExchange>> exchangesOf(std::uint32_t id,
                                                                         const DateRange& range,
                                                                         int limit) = 0;
};

}  // namespace quorvel::admin
