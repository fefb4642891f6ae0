#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quorvel::server {

// What the answer to one accepted exchange carries.
struct CheckAnswer {
    std::optional<std::uint32_t> installationId;    // a newly assigned Id
    std::optional<std::uint32_t> programmingCount;  // the maker's override of Prog
    std::optional<std::uint32_t> deleteLog;         // the delete order's value, once the log is stored
    std::uint32_t newestProgramVersion = 0;         // of the newest published installer (0: none)
    std::uint32_t newestDatabaseDate = 0;           // of the newest published db.dat (0: none)
    std::vector<std::uint8_t> database;             // a newer db.dat for this client, or empty
    std::vector<std::uint8_t> installer;            // a newer signed installer for this client, or empty
};

// The response body: one group (Id and its save, the programming count and its save, the delete order, and
// the newest versions as values the client accepts and ignores, which also keep the body above the 32 bytes
// the client requires), the file records, and the end record.
std::vector<std::uint8_t> buildCheckResponse(const CheckAnswer& answer);

}  // namespace quorvel::server
