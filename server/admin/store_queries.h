#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/admin/access_store.h"
#include "server/admin/dashboard_data.h"
#include "server/connection_pool.h"
#include "server/system_clock.h"

namespace quorvel::admin {

// The dashboard's questions and its own records in the server's store, on either engine, through a small
// pool of its own (the exchanges keep theirs). Reading questions run in read-only transactions.
class StoreQueries : public DashboardData, public AdminAccessStore {
  public:
    // `clock` tells which days are whole and past (seconds since 1970); the sums of those are kept in the
    // store.
    explicit StoreQueries(const std::string& uri, std::size_t connections = 2,
                          std::function<std::int64_t()> clock = server::systemSeconds)
        : pool_(uri, connections), clock_(std::move(clock)) {}

    std::optional<std::int64_t> installationsSeenSince(std::int64_t since) override;
    std::optional<std::vector<DayCount>> exchangesPerDay(const DateRange& range) override;
    std::optional<std::vector<DayFamilyRuns>> programmingRuns(const DateRange& range) override;
    std::optional<std::vector<VersionShare>> programVersions(const DateRange& range) override;
    std::optional<std::vector<VersionShare>> databaseVersions(const DateRange& range) override;
    std::optional<std::vector<RemoteCount>> remotesIdentified(const DateRange& range, int top) override;
    std::optional<std::vector<RemoteCount>> remotesProgrammed(const DateRange& range, int top) override;
    std::optional<std::vector<KeyModelCount>> modelsByKey(const DateRange& range, int top) override;
    std::optional<std::vector<ModelRuns>> failingModels(const DateRange& range, int top) override;
    // Sums the whole past days of the range whose kept sums are missing or older than their runs (at most
    // kDaysSummedPerPage, the latest first; the rest are counted from their runs until a later page sums
    // them).
    void keepDaySums(const DateRange& range) override;
    std::optional<std::vector<ErrorCount>> errorCodes(const DateRange& range) override;
    std::optional<std::vector<DayErrorCount>> errorsPerDay(const DateRange& range) override;
    std::optional<std::vector<FirmwareRuns>> firmwareRuns(const DateRange& range) override;
    std::optional<std::vector<InstallationRow>> installations(const DateRange& range, int limit) override;
    std::optional<std::optional<InstallationRow>> installation(std::uint32_t id) override;
    std::optional<std::vector<TimelineRecord>> timeline(std::uint32_t id, const DateRange& range,
                                                        int limit) override;
    std::optional<std::vector<InstallationExchange>> exchangesOf(std::uint32_t id, const DateRange& range,
                                                                 int limit) override;

    bool readPasswordHash(std::optional<std::string>& hash) override;
    bool writePasswordHash(const std::string& hash) override;
    bool addSession(const std::string& key, std::int64_t expires) override;
    bool sessionOpen(const std::string& key, std::int64_t now, bool& open) override;
    bool removeSession(const std::string& key) override;
    bool addLoginFailure(const std::string& address, std::int64_t time, std::int64_t forgetBefore) override;
    bool loginFailuresSince(const std::string& address, std::int64_t since, std::int64_t& count) override;

    // The newest code database published to the clients (its database date; 0 when there is none), and its
    // bytes.
    std::optional<std::int64_t> newestDatabaseVersion();
    std::optional<server::Bytes> publishedDatabase(std::int64_t version);

    // The engine's last complaint, for the server's log.
    std::string lastError() const;

  private:
    std::optional<server::SqlResult> read(std::string_view sql, std::span<const server::SqlValue> params);
    // The statements in one write transaction; false when any failed (then none took effect).
    bool write(std::span<const std::pair<std::string_view, std::vector<server::SqlValue>>> statements);
    // `condition` and `column` are the code's own texts, never anything from a request.
    std::optional<std::vector<VersionShare>> versions(const DateRange& range, std::string_view column);
    std::optional<std::vector<RemoteCount>> remotes(const DateRange& range, int top,
                                                    std::string_view condition);
    void sumDays(std::int64_t firstDay, std::int64_t lastDay);
    static constexpr std::size_t kSumRowsPerStatement = 200;
    static constexpr std::int64_t kDaysSummedPerPage = 62;

    server::ConnectionPool pool_;
    std::function<std::int64_t()> clock_;
    mutable std::mutex errorMutex_;
    std::string lastError_;
};

}  // namespace quorvel::admin
