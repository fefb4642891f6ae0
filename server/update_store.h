#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "server/check_request.h"
#include "server/check_response.h"
#include "server/connection_pool.h"
#include "server/sql.h"

namespace quorvel::server {

inline constexpr std::string_view kDatabaseFileKind = "database";
inline constexpr std::string_view kInstallerFileKind = "installer";

// The outcome of storing one exchange: the answer when everything was committed, or why not.
struct ExchangeOutcome {
    std::optional<CheckAnswer> answer;
    std::int64_t newEvents = 0;
    SqlError error;
};

// Filters of the listing commands; absent means any.
struct ListFilter {
    std::optional<std::int64_t> installation;
    std::optional<std::int64_t>
        since;  // seconds since 1970 UTC: last_seen for installations, received_at for events
};

// The maker's store behind one interface on either engine: the exchanges of the clients, the files
// published for them and the maker's orders. Safe to use from several threads; every method takes a
// connection of the pool for its duration. Serve processes sharing one store keep no state of their own.
class UpdateStore {
  public:
    UpdateStore(const std::string& uri, std::size_t connections);

    // Brings the schema up to date; the error, if any.
    std::optional<std::string> migrate();
    // Opens the store's connections ahead of the first exchanges (a serve process about to listen).
    void openConnections() { pool_.openAll(); }

    // Stores one accepted request in one transaction and returns the answer, which orders the log deleted
    // only because that transaction committed.
    ExchangeOutcome recordExchange(const CheckRequest& request, std::int64_t now);

    // Publishes a file for the clients older than `version`; replaces one of the same kind and version.
    std::optional<SqlError> publishFile(std::string_view kind, std::int64_t version,
                                        std::span<const std::uint8_t> content, std::int64_t now);
    // The next answer to the installation carries this programming count; false when there is none such.
    std::optional<SqlError> setProgrammingCount(std::int64_t installation, std::uint32_t count, bool& found);

    std::optional<SqlError> installations(const ListFilter& filter, SqlResult& rows);
    std::optional<SqlError> events(const ListFilter& filter, SqlResult& rows);

    // Runs a reading statement of the caller's (the dashboard's) in a read-only transaction with bound
    // parameters: the engine refuses any write it might contain.
    std::optional<SqlError> query(std::string_view sql, std::span<const SqlValue> params, SqlResult& rows);

    std::string_view engineName();

  private:
    // Runs `work` in one transaction on a connection of the pool: committed when it succeeds, else rolled
    // back. A reading one lets the engine refuse any write.
    enum class Access { read, write };
    std::optional<SqlError> inTransaction(Access access,
                                          const std::function<std::optional<SqlError>(SqlConnection&)>& work);

    ConnectionPool pool_;
};

// The store URI a bare path or nothing stands for: "sqlite:" and the path, or the default file
// quorvel-server.sqlite in the state directory ($STATE_DIRECTORY as systemd sets it, else
// $XDG_STATE_HOME/quorvel-server, else ~/.local/state/quorvel-server).
std::string resolveStoreUri(const std::string& given);

}  // namespace quorvel::server
