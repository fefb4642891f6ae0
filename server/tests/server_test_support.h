/*
 * Builds the binary input of the server tests and gives them stores to run on. Records and the
 * request frame are both made of 4-byte words, so a test joins records into a log, passes it to
 * requestStream and wraps the result for HTTP elsewhere. EngineStore supplies the URI of an empty
 * store and removes the store when it goes out of scope.
 */
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "build_settings.h"
#include "core/tests/temp_directory.h"
#include "server/sql.h"
#include "update/event_log.h"
#include "update/tagged_record_stream.h"

namespace quorvel::server::testing {

using quorvel::testing::TempDirectory;

inline std::vector<std::uint8_t> words(std::initializer_list<std::uint32_t> values) {
    std::vector<std::uint8_t> bytes(values.size() * 4);
    std::size_t at = 0;
    for (const std::uint32_t value : values) {
        writeWord(bytes.data() + at, value);
        at += 4;
    }
    return bytes;
}

inline void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& more) {
    // The two vectors must be different ones, as insert may not take its range from the vector it
    // changes.
    to.insert(to.end(), more.begin(), more.end());
}

// The values of a request as the client sends them.
struct RequestValues {
    // The defaults describe a client the service accepts, so a test names only the value it
    // varies, as in {.format = 2}. Such initializers must follow the order of these fields.
    std::uint32_t identity = build::kClientIdentity;
    std::uint32_t code = build::kClientCode;
    std::uint32_t version = 0x05010002;
    std::uint32_t format = kFormatCode;
    std::uint32_t databaseDate = 1000;
    std::uint32_t id = 0;
    std::uint32_t prog = 0;
    std::uint32_t language = 0;
};

// The raw request stream: the 92-byte frame around the log and its end word.
inline std::vector<std::uint8_t> requestStream(const RequestValues& v, const std::vector<std::uint8_t>& log) {
    // The 72 covers the eight pairs that follow and the closing pair, nine times 8 bytes. The
    // file's length includes the log's end word but not the stream's: a start record of 20 bytes
    // gives 24, and a stream of 88 + 20 + 8 = 116 bytes.
    auto stream = words({kGroupTag,
                         72,
                         kClientIdentityTag,
                         v.identity,
                         kClientCodeTag,
                         v.code,
                         kProgramVersionTag,
                         v.version,
                         kFormatCodeTag,
                         v.format,
                         kDatabaseDateTag,
                         v.databaseDate,
                         kInstallationIdTag,
                         v.id,
                         kProgrammingCountTag,
                         v.prog,
                         kLanguageTag,
                         v.language,
                         kGroupEndTag,
                         1,
                         kFileTag | kEventLogFileId,
                         static_cast<std::uint32_t>(log.size() + 4)});
    append(stream, log);
    append(stream, words({kLogEndTag, kEndTag}));
    return stream;
}

// Log records as the program writes them.
inline std::vector<std::uint8_t> startRecord(std::uint32_t time, std::uint32_t id = 0) {
    return words({kStartRecord, time, id, kLogProgramVersion, 1000});
}
inline std::vector<std::uint8_t> updateErrorRecord(std::uint32_t time, std::uint32_t code) {
    return words({kUpdateErrorRecord, time, code});
}
inline std::vector<std::uint8_t> logDeletedRecord(std::uint32_t time, std::uint32_t id, std::uint32_t value) {
    return words({kLogDeletedRecord, time, id, value});
}

// The engines a store test runs on: SQLite in a temporary directory always, PostgreSQL when
// QUORVEL_TEST_POSTGRESQL names a server ("postgresql://USER@HOST:PORT", as scripts/test starts one); each
// test gets a database of its own there.
class EngineStore {
  public:
    explicit EngineStore(const std::string& engine) {
        if (engine == "sqlite") {
            uri_ = "sqlite:" + (directory_ / "store.sqlite").string();
            return;
        }
        const char* server = std::getenv("QUORVEL_TEST_POSTGRESQL");
        // Leaves the URI empty, which tells the test to skip.
        if (!server || !*server)
            return;
        static std::atomic<int> counter{0};
        // The process id separates test programs running at once, the counter the stores within
        // one program.
        const std::string name =
            "quorvel_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
        std::string error;
        // Creating and dropping need a connection to some other database, so this one stays open
        // for the destructor.
        admin_ = openSqlConnection(std::string(server) + "/postgres", error);
        if (!admin_ || admin_->execute("CREATE DATABASE " + name, {})) {
            // Without a connection the destructor drops nothing, which is right as no database was
            // made.
            admin_.reset();
            return;
        }
        database_ = name;
        uri_ = std::string(server) + "/" + name;
    }
    ~EngineStore() {
        if (admin_)
            admin_->execute("DROP DATABASE " + database_ + " WITH (FORCE)", {});
    }

    // Empty when the engine is not available here.
    const std::string& uri() const { return uri_; }
    const TempDirectory& directory() const { return directory_; }

  private:
    TempDirectory directory_;
    std::unique_ptr<SqlConnection> admin_;
    std::string database_;
    std::string uri_;
};

}  // namespace quorvel::server::testing
